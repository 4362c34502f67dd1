/*
 * Pins down the text that map change events carry and the parsing behind it. Memory figures pass
 * through several steps: status_megabytes picks one number out of the text of a process status
 * file, resident_memory_part joins such numbers into a string, and format_memory_report puts a
 * string of that form behind rss_mb=. The other tests cover level counts, the list of untagged
 * entities and map names without their extension. The functions get literal input, with no
 * application or file involved, and an unknown figure has to stay distinguishable from a zero.
 */
#include "world/map_change_report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace world::map_change {
namespace {

TEST(StatusMegabytes, ReadsTheFirstMatchingLineInKibibytes)
{
    struct Case { const char* name; const char* status; const char* key; std::optional<std::uint64_t> want; };
    // Values in kB are divided by 1024 and the rest is cut off: 831488 gives 812 and 2047 gives 1.
    // A matching line with a bad number ends the search, so the valid second VmRSS line does not
    // replace it. The number in the overflow case does not fit into 64 bits.
    const Case cases[] = {
        {"tab and blanks before the number", "Name:\tx\nVmRSS:\t  831488 kB\n", "VmRSS:", 812},
        {"integer division", "VmRSS: 2047 kB\n", "VmRSS:", 1},
        {"leading plus", "VmRSS: +4096 kB\n", "VmRSS:", 4},
        {"last line without line feed", "VmSwap:\t0 kB", "VmSwap:", 0},
        {"only the first matching line counts", "VmRSS: x kB\nVmRSS: 4096 kB\n", "VmRSS:", std::nullopt},
        {"missing line", "VmHWM: 4096 kB\n", "VmRSS:", std::nullopt},
        {"no number", "VmRSS:\n", "VmRSS:", std::nullopt},
        {"negative", "VmRSS: -4096 kB\n", "VmRSS:", std::nullopt},
        {"overflow", "VmRSS: 99999999999999999999999 kB\n", "VmRSS:", std::nullopt},
        {"key must start the line", " VmRSS: 4096 kB\n", "VmRSS:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_megabytes(c.status, c.key), c.want);
    }
}

TEST(ResidentMemoryPart, ShowsSwapAndAnonymousOrAQuestionMark)
{
    struct Case { const char* name; std::optional<std::string> status; const char* want; };
    // Resident memory decides whether there is anything to show. If it cannot be read, the whole
    // part shrinks to one question mark, whereas a missing swap or anonymous line costs just its
    // own figure.
    const Case cases[] = {
        {"rss, swap and anonymous", "VmRSS:\t1048576 kB\nRssAnon:\t716800 kB\nVmSwap:\t2048 kB\n",
         "1024 swap_mb=2 anon_mb=700"},
        {"rss without swap or anonymous lines", "VmRSS:\t1048576 kB\n", "1024 swap_mb=? anon_mb=?"},
        {"no status file", std::nullopt, "?"},
        {"unreadable rss hides swap", "VmRSS: lots\nVmSwap: 0 kB\n", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resident_memory_part(c.status), c.want);
    }
}

TEST(MemoryReport, PrintsEveryPartInOrder)
{
    struct Case { const char* name; MemoryFigures figures; const char* want; };
    // GPU byte counts are cut to whole MB: 5 bytes above 3 MB gives 3, one byte below 8 MB gives
    // 7. The second sound figure counts units of four bytes: 786433 * 4 = 3145732 bytes, shown as
    // 3.
    const Case cases[] = {
        {"nothing known: gpu_used_mb=?, two blanks where the sound part would be",
         {"?", std::nullopt, std::nullopt, 5, 2, {}},
         "rss_mb=? heap_used_mb=? heap_free_mb=? gpu_used_mb=?  entities=5 map_scoped=2 meshes=0 "
         "images=0 materials=0 baked_materials=0 modulate_materials=0 blend_materials=0"},
        {"gpu and sound known",
         {"812 swap_mb=0 anon_mb=700", GpuMemory{(3u << 20) + 5, (8u << 20) - 1, 40, 7},
          SoundBankMemory{10, (1u << 20) / 4 * 3 + 1, 4}, 100, 60, {1, 2, 3, 4, 5, 6}},
         "rss_mb=812 swap_mb=0 anon_mb=700 heap_used_mb=? heap_free_mb=? gpu_used_mb=3 gpu_reserved_mb=7 gpu_allocations=40 "
         "gpu_blocks=7 "
         "sound_bank=10 sound_bank_mb=3 sound_packages=4 entities=100 "
         "map_scoped=60 meshes=1 images=2 materials=3 baked_materials=4 modulate_materials=5 "
         "blend_materials=6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_memory_report(c.figures), c.want);
    }
}

TEST(LevelCounts, PrintsNoneForAbsentResources)
{
    // An empty optional prints as none and a stored zero as 0, so a source that is absent cannot
    // be mistaken for a map without such objects.
    std::array<std::optional<std::uint64_t>, level_count_count> counts{};
    EXPECT_EQ(format_level_counts(counts),
              "doors=none trader_doors=none triggers=none glass=none nav_points=none pickup_spots=none "
              "shops=none player_starts=none actor_lights=none map_emitters=none effects=none zones=none "
              "wave_data_waves=none");
    // The enum value is the index into the array; doors and wave_data_waves are the two ends of
    // the printed line.
    counts[static_cast<std::size_t>(LevelCount::doors)] = 12;
    counts[static_cast<std::size_t>(LevelCount::wave_data_waves)] = 0;
    EXPECT_EQ(format_level_counts(counts),
              "doors=12 trader_doors=none triggers=none glass=none nav_points=none pickup_spots=none "
              "shops=none player_starts=none actor_lights=none map_emitters=none effects=none zones=none "
              "wave_data_waves=0");
}

TEST(UntaggedFields, SortsByBytesAndShowsTwelve)
{
    // Built in falling order, E14 first: cutting to twelve before sorting would show E03 to E14
    // instead of E00 to E11.
    std::vector<std::string> fifteen;
    for (int i = 14; i >= 0; --i)
        fifteen.push_back(fmt::format("E{:02}", i));
    struct Case { const char* name; std::vector<std::string> labels; std::optional<std::string> want; };
    // The count includes labels that were cut from the list.
    const Case cases[] = {
        {"nothing tagged, no event", {}, std::nullopt},
        {"two labels sorted", {"Mover0", "Emitter3"}, "count=2 first=[Emitter3 | Mover0]"},
        {"byte order puts capitals first", {"b", "B", "a"}, "count=3 first=[B | a | b]"},
        {"fifteen labels show the twelve smallest", fifteen,
         "count=15 first=[E00 | E01 | E02 | E03 | E04 | E05 | E06 | E07 | E08 | E09 | E10 | E11]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(untagged_fields(c.labels), c.want);
    }
}

TEST(StripRomExtension, RemovesEveryLowerCaseEnding)
{
    struct Case { const char* in; const char* want; };
    // The ending is stripped repeatedly, but it must match in letter case and stand at the very
    // end, so .ROM and a trailing blank leave the name as it is.
    const Case cases[] = {
        {"BH-Farm", "BH-Farm"},
        {"BH-Farm.rom", "BH-Farm"},
        {"BH-Farm.rom.rom", "BH-Farm"},
        {"BH-Farm.ROM", "BH-Farm.ROM"},
        {".rom", ""},
        {"", ""},
        {"BH-Farm.rom ", "BH-Farm.rom "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(strip_rom_extension(c.in), c.want);
    }
}

} // namespace
} // namespace world::map_change
