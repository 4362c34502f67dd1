// Sleeve textures by character, and re-skinning the sleeves on a character change.
#include "weapons/weapon/sleeve.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/skinned/model.hpp"
#include "weapons/weapon/load.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>

namespace weapons::weapon::sleeve {

namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::package::PackageObject;

// The events of a lookup that fell back to the default character.
void report_fallback(const player::CharacterFallback& fallback)
{
    // Each kind of fallback has its own event; a lookup without fallback matches neither branch
    // and reports nothing.
    if (const auto* unknown = std::get_if<player::UnknownName>(&fallback)) {
        write_event("character_unknown", fmt::format("requested={} valid_names={}", field_value(unknown->requested),
                                                     quoted_list(unknown->valid_names)));
        // Quoted with escapes, so that no name from outside (the command line, the
        // install's character files) can drive the terminal or split the list.
        fmt::print(stderr, "warning: unknown character {}; valid names: {}\n", text::quoted(unknown->requested),
                   havenrun::joined_field_values(unknown->valid_names, ", "));
        std::fflush(stderr);
    } else if (const auto* bad = std::get_if<player::BadSpecies>(&fallback)) {
        write_event("character_bad_species",
                    fmt::format("name={} species={}", field_value(bad->name), field_value(bad->species)));
    }
}

// Gives event fields a word to show when there is no object.
std::string object_text(const std::optional<PackageObject>& object)
{
    return object ? pkg_assets::package::object_path(*object) : std::string("none");
}

// The base texture and blend of the sleeve texture as a skin material.
struct SleeveLook {
    // Stays a default handle when the material has no texture or its image fails to load.
    core::Handle<render::gpu::Image> image;
    render::gpu::BlendMode alpha = render::gpu::BlendMode::Opaque;
};
SleeveLook sleeve_look(const pkg_assets::package_set::PackageSet& set, const PackageObject& texture,
                       core::Assets<render::gpu::Image>& images)
{
    // The sleeve object is resolved like any skin material, through a reference to its own export
    // in its own package. This yields the blend mode as well as the base texture.
    const auto desc = pkg_assets::material::resolve_material_with(
        set, texture.package, pkg_assets::package::ObjectRef::export_at(texture.index));
    SleeveLook look;
    look.alpha = render::skinned::part_alpha_mode(desc.blend);
    if (desc.texture)
        if (const auto image = world::map::load_texture_image(desc.texture->package, desc.texture->index, images))
            look.image = *image;
    return look;
}

} // namespace

// Reads the character records, picks one and looks up the sleeve texture of its species class. The
// result is empty only when no character could be chosen; a species without a sleeve texture still
// gives a result, with an empty texture.
std::optional<SleeveResult> sleeve_for_character(const pkg_assets::package_set::PackageSet& set,
                                                 const pkg_assets::class_defaults::ClassIndex& classes,
                                                 const std::filesystem::path& install_root,
                                                 const std::optional<std::string>& requested)
{
    const std::vector<player::CharacterRecord> records = player::read_character_records(install_root);
    const auto lookup = player::choose_character(records, set, classes,
                                                 requested ? std::string_view(*requested) : player::DEFAULT_CHARACTER);
    if (!lookup)
        return std::nullopt;
    // Reported before the "character" event, so the log shows the reason for a fallback ahead of
    // its outcome.
    report_fallback(lookup->fallback);
    const auto texture = load::object_value(set, classes, lookup->species_class, "SleeveTexture");
    // The monostate alternative means that the requested character was used as it is.
    const bool fell_back = !std::holds_alternative<std::monostate>(lookup->fallback);
    write_event("character", fmt::format("name={} requested={} species={} sleeve_texture={} records={}{}",
                                         field_value(lookup->record.name), field_value(requested.value_or("none")),
                                         field_value(pkg_assets::package::object_path(lookup->species_class)),
                                         field_value(object_text(texture)), records.size(),
                                         fell_back ? " fallback=default" : ""));
    return SleeveResult{lookup->record.name, texture};
}

// Changes the existing materials in place, so whatever shares a material handle changes with it.
// Returns one "class:slot" text for each part changed.
std::vector<std::string> swap_sleeves(const Weapons& weapons, const pkg_assets::package_set::PackageSet& set,
                                      const std::optional<PackageObject>& texture,
                                      core::Assets<render::gpu::Image>& images,
                                      core::Assets<render::gpu::StandardMaterial>& materials)
{
    std::vector<std::string> swapped;
    // Without a texture the sleeves keep their present look instead of being blanked.
    if (!texture)
        return swapped;
    // Resolved once before the loops, so all weapons share one image handle and the texture is
    // loaded a single time per call.
    const SleeveLook look = sleeve_look(set, *texture, images);
    for (const WeaponDef& weapon : weapons.weapons)
        for (const render::skinned::SkinnedPart& part : weapon.mesh.parts) {
            // The slot number belongs to the weapon, so the same part index may be a sleeve on one
            // weapon and something else on another.
            if (part.part != weapon.sleeve_slot)
                continue;
            render::gpu::StandardMaterial* material = materials.get_mut(part.material);
            // A part whose material is not in the asset store is passed over and does not appear
            // in the returned list.
            if (!material)
                continue;
            material->base_color_texture = look.image;
            material->alpha_mode = look.alpha;
            material->alpha_cutoff = 0.5f;
            swapped.push_back(fmt::format("{}:{}", field_value(weapon.class_path), weapon.sleeve_slot));
        }
    return swapped;
}

// Handles a character change from message to event. Weapons, materials, images, the choice and the
// map request are optional, so the change also goes through while some of them do not exist.
void change_character(core::MessageReader<player::ChangeCharacter> changes, core::NonSendMut<WeaponAssets> assets,
                      std::optional<core::Res<Weapons>> weapons, std::optional<core::ResMut<player::CharacterChoice>> choice,
                      std::optional<core::Res<world::map::MapRequest>> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images)
{
    // Of several changes waiting at once only the latest is applied; the earlier ones would be
    // overwritten anyway.
    const player::ChangeCharacter* last = changes.read().last();
    if (!last)
        return;
    const std::string requested = last->name;
    // Without packages no class can be looked up, so the request ends here with an event and the
    // current choice stays as it was.
    if (!assets->packages) {
        write_event("character_change",
                    fmt::format("name={} applied=false reason=no_assets", field_value(requested)));
        return;
    }
    const pkg_assets::package_set::PackageSet& set = *assets->packages;
    // The class index is built anew for each change, which is why this comes after the early
    // returns: frames without a change do not pay for it.
    const auto classes = pkg_assets::class_defaults::build_class_index(set);
    // Without a map request the character records are read from an empty root path.
    const std::filesystem::path root = request ? (*request)->root : std::filesystem::path{};
    const auto sleeve = sleeve_for_character(set, classes, root, requested);
    if (!sleeve)
        return;
    // Stores the name of the character actually chosen. After a fallback this is the default
    // character, not the requested name.
    if (choice)
        (*choice)->local = sleeve->character;
    std::vector<std::string> swapped;
    // A swap needs all three resources. If one is absent the event lists no weapons, but the
    // choice and the stored sleeve texture are still updated.
    if (weapons && materials && images)
        swapped = swap_sleeves(**weapons, set, sleeve->texture, **images, **materials);
    write_event("character_change",
                fmt::format("name={} sleeve={} weapons_swapped=[{}]", field_value(sleeve->character),
                            field_value(object_text(sleeve->texture)), fmt::join(swapped, " ")));
    // Stored even when nothing was swapped, and cleared when the new species has no sleeve
    // texture.
    assets->sleeve_texture = sleeve->texture;
}

} // namespace weapons::weapon::sleeve
