// The texture and material statistics at the end of the pass, and the
// translator's lists handed to the run time.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "base/event_log.hpp"
#include "render/combiner.hpp"
#include "render/glow.hpp"
#include "render/mat_seq.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"
#include "world/uv_anim.hpp"

namespace world::map {
namespace {

using Counts = std::map<std::string, std::uint64_t>;

// "key:count" per key in ascending byte order, joined with `separator`.
std::string count_list(const Counts& counts, std::string_view separator = " ")
{
    // The map already iterates in ascending key order, so no sort follows. An empty tally joins to
    // an empty text and shows as [] in the summaries.
    std::vector<std::string> texts;
    for (const auto& [key, count] : counts)
        texts.push_back(fmt::format("{}:{}", key, count));
    return fmt::format("{}", fmt::join(texts, separator));
}

// The count list's texts sorted as texts.
std::string sorted_count_list(const Counts& counts)
{
    std::vector<std::string> texts;
    for (const auto& [key, count] : counts)
        texts.push_back(fmt::format("{}:{}", key, count));
    // This order can differ from the map's when one key begins another. Keys "a" and "a b" stand
    // in that order in the map, but "a b:2" sorts before "a:1" because a space is below a colon.
    std::sort(texts.begin(), texts.end());
    return fmt::format("{}", fmt::join(texts, " "));
}

// Counts the entries whose mapped value equals one of the labels; the key plays no part. An entry
// counts once at most, so calls with different labels give counts that can be added or subtracted.
template <class Map>
std::uint64_t count_values(const Map& table, std::initializer_list<std::string_view> labels)
{
    return static_cast<std::uint64_t>(std::count_if(table.begin(), table.end(), [&](const auto& entry) {
        return std::find(labels.begin(), labels.end(), entry.second) != labels.end();
    }));
}

// Puts two kinds of tally side by side: materials by how they are drawn, counted here from the
// translator, and BSP polygons, which the drawing stage counted and handed in. The two need not
// agree, since many polygons can share a material.
void log_textures_loaded(const MaterialTranslator& translator, const BspDrawCounts& bsp)
{
    std::uint64_t modulate = 0, additive = 0, env = 0;
    // The last branch takes every kind that is neither modulate nor env, so a kind added to
    // DrawnAs would be counted as additive until it gets its own branch.
    for (const auto& [key, entry] : translator.drawn_as) {
        if (entry.kind == DrawnAs::modulate)
            ++modulate;
        else if (entry.kind == DrawnAs::env)
            ++env;
        else
            ++additive;
    }
    const TextureFetch& t = translator.textures;
    // Megabytes are decimal: 2,500,000 bytes print as 2.5. The arguments are matched to the
    // placeholders by position, so both lists must change together.
    havenrun::write_event(
        "textures_loaded",
        fmt::format("uploaded={} compressed={} bc_supported={} failed={} megabytes={:.1f} materials={} "
                    "materials_without_texture={} anisotropy={} modulate_materials={} additive_materials={} "
                    "bsp_modulate_polys={} bsp_additive_polys={} env_materials={} bsp_env_polys={}",
                    t.uploaded, t.compressed, t.settings.bc_supported, t.failed,
                    static_cast<double>(t.bytes) / 1'000'000.0, translator.memo.size(), translator.no_texture,
                    t.settings.anisotropy, modulate, additive, bsp.modulate, bsp.additive, env, bsp.env));
}

// Splits the blend outcomes into exact and approximate, in total and per mode. Three outcomes of a
// mode "x", two of them exact, print as "x:2/1"; the reason of the third goes into approx_why.
void log_blend_summary(const MaterialTranslator& translator, const std::string& map)
{
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> modes;
    Counts approx_why;
    std::uint64_t exact = 0;
    for (const auto& [name, outcome] : translator.blend_outcomes) {
        // The first use of a mode creates its pair as 0/0. The names bind to the pair inside the
        // map, so the increments below change the stored counts.
        auto& [yes, no] = modes[outcome.mode];
        if (outcome.exact) {
            ++exact;
            ++yes;
        } else {
            ++no;
            ++approx_why[outcome.why];
        }
    }
    std::vector<std::string> mode_texts;
    for (const auto& [mode, counts] : modes)
        mode_texts.push_back(fmt::format("{}:{}/{}", mode, counts.first, counts.second));
    // The approximate count is what remains of this total. It cannot go below zero, because exact
    // was raised at most once per outcome.
    const std::size_t materials = translator.blend_outcomes.size();
    havenrun::write_event("blend_summary",
                          fmt::format("map={} materials={} exact={} approx={} modes=[{}] approx_why=[{}]", havenrun::field_value(map),
                                      materials, exact, materials - exact, fmt::join(mode_texts, " "),
                                      count_list(approx_why)));
}

// The table holds a count of uses per key, so mesh_sections is the sum of those counts and not the
// number of keys. Uses of 3 and 4 under two keys give mesh_sections=7.
void log_default_uses(const MaterialTranslator& translator, const std::string& map)
{
    std::uint64_t sections = 0;
    for (const auto& [key, count] : translator.default_uses)
        sections += count;
    havenrun::write_event("default_material_summary", fmt::format("map={} mesh_sections={} list=[{}]", havenrun::field_value(map), sections,
                                                                  count_list(translator.default_uses)));
}

void log_alpha_tests(const MaterialTranslator& translator, const std::string& map)
{
    std::vector<std::string> texts;
    for (const auto& [name, alpha_ref] : translator.alpha_tests)
        texts.push_back(fmt::format("{}:{}", havenrun::field_value(name), alpha_ref));
    // Sorting the finished texts makes the line independent of the order in which the table
    // iterates, so two runs over the same map can be compared.
    std::sort(texts.begin(), texts.end());
    havenrun::write_event("alpha_test_summary", fmt::format("map={} blended_with_alpha_ref={} list=[{}]", havenrun::field_value(map),
                                                            translator.alpha_tests.size(), fmt::join(texts, " ")));
}

// One animation can drive several drawn materials: materials counts the animations,
// drawn_materials their targets summed. It has to run while the translator still owns the list,
// before hand_over_materials moves it out.
void log_uv_anims(const MaterialTranslator& translator)
{
    std::size_t targets = 0;
    for (const auto& entry : translator.uv_anims)
        targets += entry.targets.size();
    havenrun::write_event("uv_anims",
                          fmt::format("materials={} drawn_materials={}", translator.uv_anims.size(), targets));
}

void log_glow_summary(const MaterialTranslator& translator, const std::string& map)
{
    // Turns the table of name to reason into reason to count, so that the line shows how often
    // each reason occurred. The sum of these counts equals the skipped field.
    Counts reasons;
    for (const auto& [name, reason] : translator.glow_refusal)
        ++reasons[reason];
    havenrun::write_event(
        "glow_summary",
        fmt::format("map={} found={} used={} used_glow={} used_env={} skipped={} skipped_why=[{}] drawn_materials={}",
                    havenrun::field_value(map), translator.glow_seen.size(), translator.glow_outcome.size(),
                    count_values(translator.glow_outcome, {"glow"}), count_values(translator.glow_outcome, {"env"}),
                    translator.glow_refusal.size(), sorted_count_list(reasons), translator.glow_index.size()));
}

// Each outcome has one label and the three labels differ, so no entry is counted twice and the
// remainder for not_drawn cannot go below zero. Ten outcomes with 4, 3 and 1 drawn leave
// not_drawn=2.
void log_sequence_summary(const MaterialTranslator& translator, const std::string& map)
{
    const auto& outcome = translator.sequence_outcome;
    const std::uint64_t glow = count_values(outcome, {"glow_material"});
    const std::uint64_t env = count_values(outcome, {"env_glow"});
    const std::uint64_t additive = count_values(outcome, {"additive"});
    havenrun::write_event("sequence_summary",
                          fmt::format("map={} sequences={} materials={} drawn_glow_material={} drawn_env_glow={} "
                                      "drawn_additive={} not_drawn={} variants={}",
                                      havenrun::field_value(map), translator.sequences.size(), outcome.size(), glow, env, additive,
                                      outcome.size() - glow - env - additive, translator.variant_total));
}

// The drawn field covers the four labels listed in the call; any other label shows in by_how and
// in found, but not in drawn. A new label for a drawn material must therefore be added to that
// list. The BSP polygon count comes from the caller, the mesh counts from the translator.
void log_color_mod_summary(const MaterialTranslator& translator, const std::string& map, std::uint64_t bsp_polygons)
{
    Counts labels;
    for (const auto& [name, label] : translator.color_mod_outcome)
        ++labels[label];
    havenrun::write_event(
        "color_mod_summary",
        fmt::format("map={} found={} drawn={} by_how=[{}] bsp_polygons={} mesh_parts={} unlit_mesh_parts={}", havenrun::field_value(map),
                    translator.color_mod_outcome.size(),
                    count_values(translator.color_mod_outcome, {"env", "glow_stage", "additive_stages",
                                                                "additive_texture"}),
                    count_list(labels, ","), bsp_polygons, translator.color_mod_mesh_parts,
                    translator.color_mod_unlit_mesh_parts));
}

void log_detail_polygons(const MaterialTranslator& translator)
{
    // Joins two tables over the material key: a largest polygon whose key has no detail material
    // name is dropped. The records hold pointers into the translator's tables, which stay valid
    // because nothing changes those tables while this function runs.
    std::vector<std::pair<const std::string*, const LargestPolygon*>> records;
    for (const auto& [key, polygon] : translator.largest_polygons)
        if (const auto name = translator.detail_materials.find(key); name != translator.detail_materials.end())
            records.emplace_back(&name->second, &polygon);
    // Largest area first, hence b before a in the comparison, and equal areas by ascending name.
    // std::strong_order gives a total order even over NaN, where a plain less-than would break
    // what std::sort requires of its comparison.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        if (const auto order = std::strong_order(b.second->area, a.second->area); order != 0)
            return order < 0;
        return *a.first < *b.first;
    });
    // Writes one event per record. The area is rescaled for printing, so a stored 1.0 prints as
    // 2500, while the centre and the normal print as stored.
    for (const auto& [name, p] : records)
        havenrun::write_event("detail_polygon",
                              fmt::format("material={} area_uu2={:.0f} centre=({:.0f}, {:.0f}, {:.0f}) "
                                          "normal=({:.2f}, {:.2f}, {:.2f})",
                                          havenrun::field_value(*name), p->area / 0.0004f, p->centre.x, p->centre.y, p->centre.z,
                                          p->normal.x, p->normal.y, p->normal.z));
}

void log_detail_summary(const MaterialTranslator& translator, const std::string& map)
{
    // Any outcome other than "drawn" is itself the reason, so drawn plus the counts in not_drawn
    // add up to the materials field.
    Counts reasons;
    for (const auto& [name, outcome] : translator.detail_outcome)
        if (outcome != "drawn")
            ++reasons[outcome];
    havenrun::write_event("detail_summary",
                          fmt::format("map={} materials={} drawn={} bsp_polygons={} mesh_parts={} not_drawn=[{}]", havenrun::field_value(map),
                                      translator.detail_outcome.size(),
                                      count_values(translator.detail_outcome, {"drawn"}),
                                      translator.detail_bsp_polygons, translator.detail_mesh_parts,
                                      count_list(reasons, ",")));
}

// Tallies the combiners three ways: by rank over all, by rank per operation, and by text for those
// not fully drawn. Rank 0 is not drawn, 1 approximate and 2 fully drawn.
void log_combiner_summary(const MaterialTranslator& translator, const std::string& map)
{
    std::array<std::uint64_t, 3> ranks{};
    std::map<std::uint8_t, std::array<std::uint64_t, 3>> by_operation;
    Counts not_fully;
    for (const auto& [key, source] : translator.coordinate_sources) {
        // Ranks above 2 count as fully drawn. The clamp also keeps the index inside the three-slot
        // arrays.
        const std::size_t rank = std::min<std::size_t>(source.rank, 2);
        ++ranks[rank];
        ++by_operation[source.operation][rank];
        if (rank < 2)
            ++not_fully[source.text];
    }
    std::vector<std::string> operations;
    // The counts print from the highest rank down, the reverse of their storage: stored 1, 2, 5
    // for operation 2 gives "Multiply:5/2/1". The map's key makes the list follow the operation
    // byte, not the name.
    for (const auto& [operation, counts] : by_operation)
        operations.push_back(fmt::format("{}:{}/{}/{}", combine_operation_name(operation), counts[2], counts[1],
                                         counts[0]));
    // These labels are counted per entry of coordinate_labels, a separate table from the combiners
    // above, so the two totals need not match.
    Counts labels;
    for (const auto& [name, label] : translator.coordinate_labels)
        ++labels[label];
    havenrun::write_event(
        "combiner_summary",
        fmt::format("map={} combiners={} drawn_fully={} approx={} not_drawn={} by_op(fully/approx/not)=[{}] "
                    "not_fully_why=[{}] materials={} materials_by_how=[{}]",
                    havenrun::field_value(map), translator.coordinate_sources.size(), ranks[2], ranks[1], ranks[0],
                    fmt::join(operations, " "), count_list(not_fully), translator.coordinate_labels.size(),
                    count_list(labels)));
}

} // namespace

// The byte is the index into the table: 2 gives "Multiply", 7 the last name, and 8 or more "?".
// The order of the names is therefore part of the meaning. The result points at a string literal
// and needs no freeing.
const char* combine_operation_name(std::uint8_t operation)
{
    constexpr const char* names[] = {"Use_Material1", "Use_Material2",        "Multiply",
                                     "Add",           "Subtract",             "AlphaBlend_With_Mask",
                                     "Add_With_Mask_Modulation", "Use_Color_From_Mask"};
    return operation < std::size(names) ? names[operation] : "?";
}

// Reads the translator without changing it, so it can run more than once, as long as the lists
// have not been moved out yet.
void log_material_statistics(const MaterialTranslator& translator, const MaterialCounts& counts)
{
    const std::string& map = counts.map;
    log_textures_loaded(translator, counts.bsp);
    log_blend_summary(translator, map);
    log_default_uses(translator, map);
    log_texture_lists(translator.textures, map);
    log_alpha_tests(translator, map);
    log_uv_anims(translator);
    log_glow_summary(translator, map);
    log_sequence_summary(translator, map);
    log_color_mod_summary(translator, map, counts.bsp_color_modified);
    log_detail_polygons(translator);
    log_detail_summary(translator, map);
    log_combiner_summary(translator, map);
}

void hand_over_materials(MaterialTranslator& translator, const MaterialCounts& counts, core::Commands& commands)
{
    // Must come before the moves below: the summaries read the sizes of uv_anims, sequences and
    // glow_index, which are no longer dependable once moved from. For the same reason the
    // hand-over is meant to run once per translator.
    log_material_statistics(translator, counts);
    commands.insert_resource(world::uv_anim::MapUvAnims{std::move(translator.uv_anims), std::nullopt, std::nullopt});
    commands.insert_resource(render::combiner::MapCombAdditive{std::move(translator.additive_combiners), 0});
    commands.insert_resource(
        render::mat_seq::map_sequences(std::move(translator.sequences), std::move(translator.additive_sequences)));
    commands.insert_resource(build_map_glow(translator));
}

// Moves the records and their index out together, so both come from the same translator state. A
// second call on the same translator would find moved-from tables.
render::glow::MapGlow build_map_glow(MaterialTranslator& translator)
{
    render::glow::MapGlow glow;
    glow.entries = std::move(translator.glow_records);
    glow.by_material = std::move(translator.glow_index);
    return glow;
}

} // namespace world::map
