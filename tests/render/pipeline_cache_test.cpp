// The pipeline cache kept between runs: its file format, the folder it lives
// in, and the renderer starting from it, ignoring a damaged or foreign file
// and writing a sound one back.
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "render/gpu/pipeline_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace render::gpu {
namespace {

// A made-up device that the file tests write and read as. Tests that need another device change
// one field of a copy, so a refusal can come from that field alone.
CacheOwner owner()
{
    return {0x10005, 0x1234, 77, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
}

// What a driver hands back: its own 32-byte header, then its entries.
std::vector<std::uint8_t> driver_data(const CacheOwner& o, std::size_t payload = 40)
{
    // The payload is a plain filler, since only the 32 bytes in front of it have a meaning here.
    std::vector<std::uint8_t> data(32 + payload, 0xab);
    // Writes the lowest byte first, as Vulkan lays down for this header, whatever the machine's
    // own order: 0x1234 becomes 34 12 00 00.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The layout of Vulkan's first cache header version: its own length at byte 0, the version at
    // 4, vendor at 8, device at 12 and the 16-byte cache UUID from 16 to 31.
    put(0, 32);
    put(4, 1);
    put(8, o.vendor);
    put(12, o.device);
    std::copy(o.uuid.begin(), o.uuid.end(), data.begin() + 16);
    return data;
}

TEST(PipelineCacheFile, KeepsWhatItWroteAndRefusesEverythingElse)
{
    const std::vector<std::uint8_t> data = driver_data(owner());
    const std::vector<std::uint8_t> good = wrap_pipeline_cache(owner(), data);
    CacheOwner other_vendor = owner();
    other_vendor.vendor = 0x8086;
    CacheOwner other_driver = owner();
    other_driver.driver_version = 78;
    CacheOwner other_uuid = owner();
    // The last byte is the one changed, so a comparison that stops early would let this owner
    // pass.
    other_uuid.uuid[15] = 0;
    // Works on a copy of the good file, so the damage of one row does not reach the next.
    auto changed = [&](auto change) {
        std::vector<std::uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        CacheOwner reader;
        const char* want; // the reason, or null when the data comes back
    };
    // The rows also fix which reason wins. A file one byte short is reported as bad_length, not as
    // a wrong checksum, and a cut inside the header as truncated. In the last two rows the wrapper
    // itself is sound and names the right owner, so only a look into the driver's data can refuse
    // them.
    const Case cases[] = {
        {"sound file", good, owner(), nullptr},
        {"empty file", {}, owner(), "truncated"},
        {"cut inside the header", changed([](auto& b) { b.resize(30); }), owner(), "truncated"},
        {"cut inside the data", changed([](auto& b) { b.pop_back(); }), owner(), "bad_length"},
        {"a byte more", changed([](auto& b) { b.push_back(0); }), owner(), "bad_length"},
        {"flipped data byte", changed([](auto& b) { b[b.size() - 3] ^= 0x40; }), owner(), "bad_checksum"},
        {"another program's file", changed([](auto& b) { b[0] = 'X'; }), owner(), "not_a_pipeline_cache"},
        {"a later format", changed([](auto& b) { b[8] = 2; }), owner(), "other_format"},
        {"another vendor", good, other_vendor, "other_device"},
        {"another driver version", good, other_driver, "other_device"},
        {"another cache UUID", good, other_uuid, "other_device"},
        {"driver header of another device", wrap_pipeline_cache(owner(), driver_data(other_vendor)), owner(),
         "bad_driver_header"},
        {"driver data shorter than its header", wrap_pipeline_cache(owner(), std::vector<std::uint8_t>(20, 0)),
         owner(), "bad_driver_header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = unwrap_pipeline_cache(c.reader, c.file);
        // A sound file must give back exactly the driver's bytes, without the wrapper around them.
        if (!c.want) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, data);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.want);
        }
    }
}

TEST(PipelineCacheFile, LivesInTheUsersCacheFolder)
{
    // The two variables are passed in as values, with null for one that is not set, so the test
    // neither depends on nor changes the environment of the process.
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        std::optional<std::filesystem::path> want;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME first", "/x/cache", "/home/a", "/x/cache/havenrun/pipelines.bin"},
        {"else ~/.cache", nullptr, "/home/a", "/home/a/.cache/havenrun/pipelines.bin"},
        {"an empty XDG_CACHE_HOME is unset", "", "/home/a", "/home/a/.cache/havenrun/pipelines.bin"},
        {"a relative XDG_CACHE_HOME is ignored", "cache", "/home/a", "/home/a/.cache/havenrun/pipelines.bin"},
        {"no folder at all", nullptr, nullptr, std::nullopt},
        {"a relative HOME is no folder", nullptr, "home", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pipeline_cache_file(c.xdg, c.home), c.want);
    }
}

// A folder of its own for a test, which lasts as long as the object. The process id in the name
// keeps test runs going on at the same time out of each other's files.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const char* name)
        : path(std::filesystem::temp_directory_path() /
               (std::string{"havenrun_pipeline_cache_"} + name + "_" + std::to_string(::getpid())))
    {
        // A run that was killed never reached its destructor, and its process id can come round
        // again, so leftovers go first.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(PipelineCacheFile, ReadsOnlyBoundedRegularFiles)
{
    const TempFolder folder("read");
    const std::filesystem::path fifo = folder.path / "fifo";
    // Opening a FIFO for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a reader that opens it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = folder.path / "huge";
    // The temporary stream closes at the end of the statement, so the file is there for
    // resize_file to grow. One byte over the limit tests the bound itself.
    std::ofstream(huge).put('x');
    std::filesystem::resize_file(huge, PIPELINE_CACHE_LIMIT + 1); // sparse: costs no disk
    const std::filesystem::path plain = folder.path / "plain";
    std::ofstream(plain) << "abc";
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* error; // null: read
    };
    // The errors are pieces of the message. The device row names one that never ends, which a
    // reader going on until the end of the file would never finish.
    const Case cases[] = {
        {"a plain file", plain, nullptr},
        {"no file", folder.path / "none", "missing"},
        {"a folder", folder.path, "a folder, not a file"},
        {"a FIFO (never blocks)", fifo, "not a regular file (a pipe)"},
        {"a device", "/dev/zero", "not a regular file (a device)"},
        {"larger than the limit", huge, "bytes allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read_cache_file(c.path);
        if (!c.error) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(got->size(), 3u);
        } else {
            ASSERT_FALSE(got.has_value());
            // Looks for the piece anywhere in the message, so the wording around it, such as a
            // size, can change.
            EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        }
    }
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    // A file that can't be opened gives an empty vector here, not an error; the caller's size
    // check catches that.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // Truncating matters because some damaged versions are shorter than the file they replace:
    // without it the old tail would remain. The stream closes on return, before the next renderer
    // opens the file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One renderer's life: made on the cache file, one frame drawn (which makes
// a pipeline), then ended. Gives its "pipeline_cache" fields.
std::optional<std::string> run_renderer(const std::filesystem::path& file)
{
    // Capturing starts before the renderer exists, so that what it logs while being created is
    // caught too.
    const auto events = havenrun::capture_events();
    RendererOptions options;
    options.pipeline_cache_file = file;
    // The renderer only calls this hook; passing the line on to write_event is what brings it to
    // the capture.
    options.log = [](std::string_view name, std::string_view fields) { havenrun::write_event(name, fields); };
    auto renderer = Renderer::create(options);
    // No renderer gives nullopt, which callers tell apart from the empty string of a renderer that
    // logged no such line.
    if (!renderer)
        return std::nullopt;
    Renderer& r = **renderer;
    const TargetId target = *r.create_offscreen_target(8, 8);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    FrameDesc frame;
    frame.cameras.push_back(testing::ortho_camera(target));
    frame.draws.push_back({*r.create_mesh(testing::quad(-1, -1, 1, 1, -1)),
                           *r.create_material(unlit_material(kind, UnlitParams{}))});
    EXPECT_TRUE(r.render(frame).has_value());
    r.finish();
    // Ends the renderer here and not at the closing brace: the cache file is written at the end of
    // its life, and the caller reads that file next.
    renderer->reset();
    const auto fields = events.fields_of("pipeline_cache");
    return fields.empty() ? std::string{} : fields.front();
}

TEST(PrebuiltFile, ReadsTheDigestsItWroteAndPassesOverAnythingElse)
{
    EXPECT_EQ(prebuilt_file("/home/u/.cache/havenrun/pipelines.bin"),
              std::filesystem::path("/home/u/.cache/havenrun/prebuilt.txt"));
    // An ordinary value and the two ends of the range. Zero shows that a digest is padded to its
    // full 16 digits.
    const std::vector<std::uint64_t> digests{0x1ab618f77da94b9bull, 0, 0xffffffffffffffffull};
    const std::vector<std::uint8_t> text = prebuilt_text(digests);
    EXPECT_EQ(std::string(text.begin(), text.end()), "1ab618f77da94b9b\n0000000000000000\nffffffffffffffff\n");
    EXPECT_EQ(parse_prebuilt(text), digests);

    // Takes the bytes with their length, so that a row may hold null bytes.
    const auto parsed = [](std::string_view bytes) {
        return parse_prebuilt(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint64_t> digests;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"no last line break", "00000000000000aa", {0xaa}},
        {"a short line", "abc\n00000000000000aa\n", {0xaa}},
        {"a long line", "00000000000000aa0\n", {}},
        {"not hexadecimal", "00000000000000zz\n-000000000000001\n", {}},
        {"a carriage return", "00000000000000aa\r\n", {}},
        {"upper case", "00000000000000AB\n", {0xab}},
        {"bytes that are no text", std::string("\0\xff\x80\n00000000000000aa\n", 21), {0xaa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.bytes), c.digests);
    }

    // Each digest once, at its newest place; the oldest go past the bound.
    std::vector<std::uint64_t> many;
    for (std::uint64_t i = 0; i < PREBUILT_KEPT + 10; ++i)
        many.push_back(i);
    // Now 20 stands twice. Dropping its older place leaves PREBUILT_KEPT + 10 digests, and
    // dropping the ten oldest, 0 to 9, leaves 10 in front and 20 at the back. Cutting to the bound
    // before removing the repeat would leave one digest too few.
    many.push_back(20);
    const std::vector<std::uint64_t> kept = parse_prebuilt(prebuilt_text(many));
    ASSERT_EQ(kept.size(), PREBUILT_KEPT);
    EXPECT_EQ(kept.back(), 20u);
    EXPECT_EQ(std::ranges::count(kept, 20u), 1);
    EXPECT_EQ(kept.front(), 10u);
}

TEST(PipelineCacheRun, StartsFromASoundCacheAndRewritesADamagedOrForeignOne)
{
    const TempFolder folder("run");
    // Only the outer folder exists yet, so the first run has to create "havenrun" itself to keep
    // its cache.
    const std::filesystem::path file = folder.path / "havenrun" / "pipelines.bin";
    const auto first = run_renderer(file);
    if (!first)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    EXPECT_NE(first->find("status=new"), std::string::npos) << *first;
    const std::vector<std::uint8_t> written = file_bytes(file);
    // The file's own header takes 56 bytes and the driver's at least 32. The size also has to hold
    // for the rows below, which cut ten bytes off and change byte 12.
    ASSERT_GE(written.size(), 56u + 32u) << "the driver's header at least";

    const auto second = run_renderer(file);
    ASSERT_TRUE(second);
    // The size logged is that of the driver's data, without the 56 bytes of the file's header.
    EXPECT_NE(second->find("loaded_bytes=" + std::to_string(written.size() - 56)), std::string::npos) << *second;

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"flipped byte", [](auto& b) { b.back() ^= 1; }, "bad_checksum"},
        {"truncated", [](auto& b) { b.resize(b.size() - 10); }, "bad_length"},
        {"another device's", [](auto& b) { b[12] ^= 0xff; }, "other_device"},
        {"not a cache", [](auto& b) { b.assign(100, 'z'); }, "not_a_pipeline_cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the first run's file, not from the one on disk, which the runs of
        // the row before have written anew.
        std::vector<std::uint8_t> bytes = written;
        c.damage(bytes);
        write_bytes(file, bytes);
        const auto fields = run_renderer(file);
        ASSERT_TRUE(fields);
        EXPECT_NE(fields->find(std::string{"status=ignored reason=\""} + c.reason + "\""), std::string::npos)
            << *fields;
        // The run that ignored the damaged file must have left a sound one behind, so a second run
        // on the same path loads it.
        const auto next = run_renderer(file);
        ASSERT_TRUE(next);
        EXPECT_NE(next->find("loaded_bytes="), std::string::npos) << "rewritten at the end of the run: " << *next;
    }
}

} // namespace
} // namespace render::gpu
