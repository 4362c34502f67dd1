/*
 * Checks read_sound and read_sound_list on packages built in memory with a single export. The
 * sound_package helper writes a property, appends the body a test supplies, and loads the result,
 * with the class name deciding whether the export is a Sound or a group. Both readers must use up
 * the export exactly, so leftover bytes are an error here, unlike in the skeletal mesh reader.
 */
#include "pkg_assets/sound.hpp"

#include "asset_test_support.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/wav_builder.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::sound {
namespace {

using namespace asset_tests;
using testing::ExportSpec;

package::SharedPackage sound_package(const std::function<ByteVec(PackageWriter&)>& body, const char* class_name = "Sound")
{
    PackageWriter writer;
    PropertyWriter props(writer);
    props.add_float("Likelihood", 0.5f);
    const std::int32_t cls = writer.import_class("Engine", class_name);
    const ByteVec properties = props.bytes();
    // The body callback gets the same writer that is built below, because a name index is
    // meaningful only in the table of the writer that issued it. It receives no file offset, so a
    // single build is enough.
    const ByteVec data = join(properties, body(writer));
    writer.add_export(ExportSpec{.class_ref = cls, .name = "Snd", .data = data});
    return load_bytes(writer.build());
}

TEST(ReadSound, CopiesTheStoredFileAndDecodesIt)
{
    // One 16-bit mono sample, stored low byte first: 0x34 0x12 decodes to 0x1234.
    const ByteVec wav = pkg_assets_testing::WavBuilder().fmt(1, 1, 22050, 16).data({0x34, 0x12}).bytes;
    const auto package = sound_package([&](PackageWriter& w) {
        return testing::sound_body({.file_type = w.name("WAV"), .weight = 2.5f, .data = wav});
    });
    const auto sound = read_sound(*package, 0);
    ASSERT_TRUE(sound) << error_text(sound);
    EXPECT_EQ(sound->file_type, "WAV");
    EXPECT_EQ(sound->weight, 2.5f);
    // The stored file comes back byte for byte, header included. Decoding is a separate step
    // through parse_wav, which is why the data {1, 2, 3} in the next test reads without error
    // although it is no WAV file.
    EXPECT_EQ(sound->data, wav);
    const auto decoded = parse_wav(sound->data);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->samples, (std::vector<std::int16_t>{0x1234}));
}

TEST(ReadSound, RefusesBadFields)
{
    struct Case {
        const char* name;
        std::function<testing::SoundSpec(PackageWriter&)> spec;
        std::string want;
    };
    // The spec fields are name index, weight, data, an optional declared size and trailing bytes.
    // Giving a size of 2 with one byte of data makes the two disagree, while leaving it out gives
    // a size that fits.
    const Case cases[] = {
        {"size equal to the bytes left", [](PackageWriter& w) { return testing::SoundSpec{w.name("WAV"), 1, {1, 2, 3}}; },
         "ok"},
        {"one trailing byte",
         [](PackageWriter& w) { return testing::SoundSpec{w.name("WAV"), 1, {1, 2, 3}, std::nullopt, {9}}; },
         "1 bytes left over"},
        {"size past the end", [](PackageWriter& w) { return testing::SoundSpec{w.name("WAV"), 1, {1}, 2}; },
         "bad data size 2"},
        {"negative size", [](PackageWriter& w) { return testing::SoundSpec{w.name("WAV"), 1, {}, -1}; },
         "bad data size -1"},
        {"FileType index past the names", [](PackageWriter&) { return testing::SoundSpec{1000, 1, {}}; },
         "bad FileType name index 1000"},
        {"negative FileType index", [](PackageWriter&) { return testing::SoundSpec{-1, 1, {}}; },
         "bad FileType name index -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto package = sound_package([&](PackageWriter& w) { return testing::sound_body(c.spec(w)); });
        const std::string got = error_kind(read_sound(*package, 0));
        // Only the start is compared, so a message may carry more text after the expected part.
        EXPECT_TRUE(got.starts_with(c.want)) << got;
    }
}

TEST(ReadSoundList, MembersCountsAndLeftovers)
{
    struct Case {
        const char* name;
        std::int32_t count;
        std::vector<std::int32_t> refs;
        ByteVec trailing;
        std::string want;
    };
    // 1024 is the largest count accepted. The 1025 and -1 cases supply no members and still report
    // the count, which shows that it is checked before any member is read.
    const Case cases[] = {
        {"three members", 3, {1, 0, -2}, {}, "ok"},
        {"empty group", 0, {}, {}, "ok"},
        {"1024 accepted", 1024, std::vector<std::int32_t>(1024, 0), {}, "ok"},
        {"1025 refused", 1025, {}, {}, "bad sound count 1025"},
        {"negative count", -1, {}, {}, "bad sound count -1"},
        {"left over", 1, {1}, {7, 7}, "2 bytes left over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto package = sound_package(
            [&](PackageWriter&) {
                // The count is written separately from the references, so a case can declare a
                // number that its list does not back up.
                testing::ByteWriter w;
                w.compact(c.count);
                for (const std::int32_t ref : c.refs)
                    w.compact(ref);
                w.raw(c.trailing);
                return w.take();
            },
            "SoundGroup");
        const auto members = read_sound_list(*package, 0);
        const std::string got = error_kind(members);
        EXPECT_TRUE(got.starts_with(c.want)) << got;
        // The three-member case covers each kind of reference: 1 is export 0, 0 is null and is
        // kept in the list, and -2 is import 1.
        if (members && c.count == 3) {
            EXPECT_EQ(*members, (std::vector<package::ObjectRef>{package::ObjectRef::export_at(0), package::ObjectRef::null(),
                                                                 package::ObjectRef::import_at(1)}));
        }
    }
}

} // namespace
} // namespace pkg_assets::sound
