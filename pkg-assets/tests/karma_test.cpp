/*
 * Feeds text to parse_karma and compares either the assets it returns or the exact error message.
 * Small helpers build that text: asset_doc wraps a body in one asset, and joint and
 * skeletal_limits supply the fields a joint must have, so a case spells out only what it tests. In
 * the parsed result a PART takes mass and shapes from the MODEL it names, and the MODEL takes its
 * shapes from the GEOMETRY it names. One bad asset fails the whole document, and its message
 * begins with the asset's id.
 */
#include "pkg_assets/karma.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pkg_assets::karma {
namespace {

// The identity matrix as the 16 numbers a TM must have. The 1 at index 15 is the last number, so
// checking it shows that the whole list was read.
const std::string tm16 = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1";
// The two positions and four axes shared by the joints. POS2 differs from POS1, so a reader that
// swapped them would be caught.
const std::string axes = "<POS1>0,0,0</POS1><POS2>1,2,3</POS2><PRIMARY_AXIS1>1,0,0</PRIMARY_AXIS1>"
                         "<PRIMARY_AXIS2>0,1,0</PRIMARY_AXIS2><ORTHOGONAL_AXIS1>0,0,1</ORTHOGONAL_AXIS1>"
                         "<ORTHOGONAL_AXIS2>0,0,-1</ORTHOGONAL_AXIS2>";

// One asset around the given body.
std::string asset_doc(const std::string& body, const std::string& asset_attributes = R"(id="Fenn")")
{
    return fmt::format("<KARMA><ASSET {}>{}</ASSET></KARMA>", asset_attributes, body);
}

std::string joint(const std::string& attributes, const std::string& limits)
{
    // The limits are placed before the axes, and both end up as direct children of the JOINT.
    return fmt::format("<JOINT {}>{}{}</JOINT>", attributes, limits, axes);
}

// LIMITED is 0.5 on purpose: any value other than zero has to count as true, so converting it to
// an integer first would give the wrong answer.
const std::string hinge_limits = "<LOW_LIMIT>-1</LOW_LIMIT><HIGH_LIMIT>2</HIGH_LIMIT><LIMITED>0.5</LIMITED>";

// extra is appended inside the same joint. When it adds no TWIST_TYPE or CONE_TYPE, the parser's
// defaults apply.
std::string skeletal_limits(const std::string& extra)
{
    return "<CONE_HALF_ANGLE_X>0.5</CONE_HALF_ANGLE_X><CONE_HALF_ANGLE_Y>0.25</CONE_HALF_ANGLE_Y>"
           "<TWIST_HALF_ANGLE>0.75</TWIST_HALF_ANGLE>" +
           extra;
}

// Besides the normal elements, this holds forms the parser must put up with: an XML declaration, a
// comment, blanks around a number, a space in the closing ASSET tag, a parent that names no part,
// and a NO_COLLISION with only one part. The joints and no_collision pairs refer to parts by name.
const std::string full_document = R"(<?xml version="1.0"?>
<!-- ragdolls -->
<KARMA>
  <ASSET id="Fenn" scale="2.5">
    <GEOMETRY id="g_head">
      <PRIMITIVE type="sphere"><RADIUS> 8 </RADIUS><TM>)" + tm16 + R"(</TM></PRIMITIVE>
      <PRIMITIVE type="box"><DIMS>1,2,3</DIMS><TM>)" + tm16 + R"(</TM></PRIMITIVE>
    </GEOMETRY>
    <MODEL id="m_head" geometry="g_head"><DYNAMICS><MASS>4</MASS><MASS_OFFSET>0,0,1</MASS_OFFSET>
      <INERTIA>1,0,0,1,0,1</INERTIA></DYNAMICS></MODEL>
    <MODEL id="m_free" type="dynamics_only" geometry="g_head"/>
    <PART id="head" model="m_head" parent="neck"/>
    <PART id="ghost" model="m_free" parent=""/>
    )" + joint(R"(type="hinge" part1="head" part2="ghost")", hinge_limits) +
                                  joint(R"(type="skeletal" part1="ghost" part2="head")",
                                        skeletal_limits("<TWIST_TYPE>2.9</TWIST_TYPE><CONE_TYPE>1e10</CONE_TYPE>")) +
                                  R"(
    <NO_COLLISION part1="head" part2="ghost"/>
    <NO_COLLISION part1="head"/>
  </ASSET >
</KARMA>)";

TEST(ParseKarma, ReadsAWholeAsset)
{
    const auto assets = parse_karma(full_document);
    ASSERT_TRUE(assets) << assets.error();
    ASSERT_EQ(assets->size(), 1u);
    const KarmaAsset& fenn = assets->at("Fenn");
    EXPECT_EQ(fenn.scale, 2.5f);
    ASSERT_EQ(fenn.parts.size(), 2u);
    const KarmaPart& head = fenn.parts[0];
    // No part is called "neck". The parent is kept as text and not checked against the parts.
    EXPECT_EQ(head.parent, std::optional<std::string>("neck"));
    // Mass, offset and inertia are written on the model m_head, and the part shows them because it
    // names that model.
    EXPECT_EQ(head.mass, 4.0f);
    EXPECT_EQ(head.mass_offset, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(head.inertia, (std::array<float, 6>{1, 0, 0, 1, 0, 1}));
    ASSERT_EQ(head.primitives.size(), 2u);
    EXPECT_EQ(std::get<Sphere>(head.primitives[0].shape).radius, 8.0f);
    EXPECT_EQ(std::get<Box>(head.primitives[1].shape).dims, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(head.primitives[0].tm[15], 1.0f);
    const KarmaPart& ghost = fenn.parts[1];
    EXPECT_TRUE(ghost.primitives.empty()) << "dynamics_only ignores the geometry attribute";
    EXPECT_FALSE(ghost.parent) << "an empty parent counts as absent";
    // m_free has no DYNAMICS element, and the mass is then 1, not 0.
    EXPECT_EQ(ghost.mass, 1.0f);
    ASSERT_EQ(fenn.joints.size(), 2u);
    const Hinge hinge = std::get<Hinge>(fenn.joints[0].kind);
    EXPECT_TRUE(hinge.limited);
    EXPECT_EQ(hinge.low_limit, -1.0f);
    EXPECT_EQ(fenn.joints[0].pos2, (std::array<float, 3>{1, 2, 3}));
    const Skeletal skeletal = std::get<Skeletal>(fenn.joints[1].kind);
    // Type numbers are read as floats and then converted: 2.9 loses its fraction and gives 2,
    // while 1e10 is beyond 32 bits and stops at 4294967295.
    EXPECT_EQ(skeletal.twist_type, 2u);
    EXPECT_EQ(skeletal.cone_type, 4294967295u);
    EXPECT_EQ(skeletal.twist_half_angle, 0.75f);
    EXPECT_EQ(fenn.joints[1].part1, "ghost");
    ASSERT_EQ(fenn.no_collision.size(), 1u) << "a pair missing part2 is skipped";
    EXPECT_EQ(fenn.no_collision[0], (std::pair<std::string, std::string>{"head", "ghost"}));
}

TEST(ParseKarma, SmallDocumentsAndDefaults)
{
    struct Case {
        const char* name;
        std::string text;
        // The number of assets expected in the result, which is keyed by id, so a repeated id
        // counts once.
        std::size_t assets;
    };
    // Element names are matched by exact case, and unknown elements are skipped without an error.
    // A second KARMA is ignored even when the first one is empty.
    const Case cases[] = {
        {"lone self-closing KARMA", "<KARMA/>", 0},
        {"wrongly cased element ignored", "<KARMA><Asset id=\"x\"/></KARMA>", 0},
        {"later asset of the same id replaces", "<KARMA><ASSET id=\"a\"/><ASSET id=\"a\" scale=\"3\"/></KARMA>", 1},
        {"only the first KARMA is read", "<KARMA/><KARMA><ASSET id=\"a\"/></KARMA>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto assets = parse_karma(c.text);
        ASSERT_TRUE(assets) << assets.error();
        EXPECT_EQ(assets->size(), c.assets);
    }
    // Picks the repeated-id case by its position, so a case inserted ahead of it changes what is
    // parsed here. Scale 3 comes from the later asset, which shows that it replaced the earlier
    // one instead of being dropped.
    const auto replaced = parse_karma(cases[2].text);
    EXPECT_EQ(replaced->at("a").scale, 3.0f);
}

TEST(ParseKarma, JointTypeConversions)
{
    struct Case {
        const char* name;
        std::string extra;
        std::uint32_t twist;
        std::uint32_t cone;
    };
    // A negative number stops at 0, NaN becomes 0, and infinity stops at the largest 32-bit value.
    // The cone type takes any result, whereas a twist type of 3 is refused in the failure cases
    // below.
    const Case cases[] = {
        {"defaults are 1", "", 1, 1},
        {"negative twist saturates to 0, cone -5 to 0", "<TWIST_TYPE>-1</TWIST_TYPE><CONE_TYPE>-5</CONE_TYPE>", 0, 0},
        {"nan gives 0", "<TWIST_TYPE>NaN</TWIST_TYPE><CONE_TYPE>inf</CONE_TYPE>", 0, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto assets =
            parse_karma(asset_doc(joint(R"(type="skeletal" part1="a" part2="b")", skeletal_limits(c.extra))));
        ASSERT_TRUE(assets) << assets.error();
        const Skeletal s = std::get<Skeletal>(assets->at("Fenn").joints[0].kind);
        EXPECT_EQ(s.twist_type, c.twist);
        EXPECT_EQ(s.cone_type, c.cone);
    }
    // Zero is the only difference that matters here from the hinge in the full document: LIMITED 0
    // gives false.
    const auto unlimited = parse_karma(asset_doc(joint(
        R"(type="hinge" part1="a" part2="b")", "<LOW_LIMIT>0</LOW_LIMIT><HIGH_LIMIT>0</HIGH_LIMIT><LIMITED>0</LIMITED>")));
    ASSERT_TRUE(unlimited);
    EXPECT_FALSE(std::get<Hinge>(unlimited->at("Fenn").joints[0].kind).limited);
}

TEST(ParseKarma, FailsWithExactMessages)
{
    // A complete, valid primitive, so the only thing wrong in the geometry case that uses it is
    // the missing id.
    const std::string sphere = "<PRIMITIVE type=\"sphere\"><RADIUS>1</RADIUS><TM>" + tm16 + "</TM></PRIMITIVE>";
    // Errors inside an asset carry its id in this form. An asset without one reads "asset None: "
    // instead, and errors in the tag structure have no prefix at all.
    const std::string prefix = "asset Some(\"Fenn\"): ";
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    // A tag ends at the first ">", even inside quotes, so id="a>b" leaves its attribute unclosed.
    // Lists are split at commas and each number is checked before the count: "1," fails on the
    // empty second item, not on having too few. Messages quote the text as it stood in the
    // document, blanks kept and line feeds escaped. Models and geometries are looked up when a
    // part needs them, so a missing geometry is reported against the part and not the model.
    const Case cases[] = {
        {"empty text", "", "no <KARMA> element"},
        {"unclosed tag", "<KARMA", "unclosed tag"},
        {"mismatched close", "<KARMA><ASSET id=\"a\"><MODEL></PART></ASSET></KARMA>", "</PART> closes <MODEL>"},
        {"close at top level", "</KARMA>", "</KARMA> closes <#document>"},
        {"close of the document itself", "</#document>", "closing tag at top level"},
        {"unclosed element", "<KARMA><ASSET>", "unclosed <ASSET>"},
        {"attribute without value", "<KARMA a= >", "attribute without value"},
        {"value with > ends the tag early", "<KARMA><ASSET id=\"a>b\"/></KARMA>", "unclosed attribute"},
        {"unquoted value", "<KARMA><ASSET scale=2 id=\"a\"/></KARMA>", "unclosed attribute"},
        {"asset without id", "<KARMA><ASSET/></KARMA>", "asset None: asset without id"},
        {"scale with a leading space", asset_doc("", "id=\"Fenn\" scale=\" 2\""), prefix + "bad scale attribute"},
        {"id with a quote is escaped", "<KARMA><ASSET id='a\"b' scale=\"x\"/></KARMA>",
         "asset Some(\"a\\\"b\"): bad scale attribute"},
        {"primitive type is case-sensitive",
         asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"Box\"/></GEOMETRY>"),
         prefix + "unknown primitive type Some(\"Box\")"},
        {"primitive without type", asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE/></GEOMETRY>"),
         prefix + "unknown primitive type None"},
        {"tm of 15 numbers",
         asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"sphere\"><RADIUS>1</RADIUS><TM>1,2,3,4,5,6,7,8,9,10,11,12,13,"
                   "14,15</TM></PRIMITIVE></GEOMETRY>"),
         prefix + "<TM> has 15 numbers, not 16"},
        {"tm with a trailing comma",
         asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"sphere\"><RADIUS>1</RADIUS><TM>1,</TM></PRIMITIVE></GEOMETRY>"),
         prefix + "<TM> has a bad number: \"1,\""},
        {"numbers separated by spaces",
         asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"box\"><DIMS>1 2 3</DIMS></PRIMITIVE></GEOMETRY>"),
         prefix + "<DIMS> has a bad number: \"1 2 3\""},
        {"missing radius", asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"sphyl\"/></GEOMETRY>"),
         prefix + "<PRIMITIVE> has no <RADIUS>"},
        {"radius not a number",
         asset_doc("<GEOMETRY id=\"g\"><PRIMITIVE type=\"sphere\"><RADIUS> 1x\n</RADIUS></PRIMITIVE></GEOMETRY>"),
         prefix + "<RADIUS> is not a number: \" 1x\\n\""},
        {"geometry without id", asset_doc("<GEOMETRY>" + sphere + "</GEOMETRY>"), prefix + "geometry without id"},
        {"model without id", asset_doc("<MODEL/>"), prefix + "model without id"},
        {"dynamics without mass", asset_doc("<MODEL id=\"m\"><DYNAMICS/></MODEL>"), prefix + "<DYNAMICS> has no <MASS>"},
        {"inertia of 5", asset_doc("<MODEL id=\"m\"><DYNAMICS><MASS>1</MASS><INERTIA>1,2,3,4,5</INERTIA></DYNAMICS></MODEL>"),
         prefix + "<INERTIA> has 5 numbers, not 6"},
        {"part without id", asset_doc("<PART model=\"m\"/>"), prefix + "part without id"},
        {"part without model", asset_doc("<PART id=\"p\"/>"), prefix + "part without model"},
        {"part with unknown model", asset_doc("<PART id=\"p\" model=\"m\"/>"), prefix + "part p: no model m"},
        {"model naming a missing geometry", asset_doc("<MODEL id=\"m\" geometry=\"g\"/><PART id=\"p\" model=\"m\"/>"),
         prefix + "part p: no geometry g"},
        {"joint without type", asset_doc("<JOINT part1=\"a\" part2=\"b\"/>"), prefix + "unknown joint type None"},
        {"twist type 3", asset_doc(joint(R"(type="skeletal" part1="a" part2="b")", skeletal_limits("<TWIST_TYPE>3</TWIST_TYPE>"))),
         prefix + "unknown TWIST_TYPE 3"},
        {"joint without part2", asset_doc(joint(R"(type="hinge" part1="a")", hinge_limits)), prefix + "joint without part2"},
        {"joint with a two-number axis",
         asset_doc(fmt::format("<JOINT type=\"hinge\" part1=\"a\" part2=\"b\">{}<POS1>1,2</POS1></JOINT>", hinge_limits)),
         prefix + "<POS1> has 2 numbers, not 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto assets = parse_karma(c.text);
        ASSERT_FALSE(assets);
        // The whole message is compared, so any change in wording, quoting or prefix has to be
        // made here as well.
        EXPECT_EQ(assets.error(), c.want);
    }
}

TEST(ParseKarma, NumbersAndWhitespace)
{
    struct Case {
        const char* name;
        std::string mass_text;
        std::optional<float> want; // none: not a number
    };
    // The text is trimmed, then read as a decimal number. A sign, a leading or trailing point and
    // words for infinity are accepted. A value outside the range of float is not an error: 1e60
    // becomes infinity and 1e-60 becomes 0. Hex, an empty text, a lone point and an exponent
    // without digits are refused.
    const Case cases[] = {
        {"spaces around", "  12.5\t", 12.5f},
        {"unicode spaces trimmed", "\u00A0\u3000 3 \u2029", 3.0f},
        {"exponent and sign", "+1.5e2", 150.0f},
        {"leading point", "-.5", -0.5f},
        {"trailing point", "7.", 7.0f},
        {"infinity word", "-Infinity", -INFINITY},
        {"overflow becomes infinity", "1e60", INFINITY},
        {"underflow becomes zero", "1e-60", 0.0f},
        {"hex is not a number", "0x10", std::nullopt},
        {"lone point", ".", std::nullopt},
        {"empty", "", std::nullopt},
        {"exponent without digits", "1e", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mass is checked on the parsed part, so the document needs a PART that names the
        // model.
        const auto assets = parse_karma(
            asset_doc("<MODEL id=\"m\"><DYNAMICS><MASS>" + c.mass_text + "</MASS></DYNAMICS></MODEL><PART id=\"p\" model=\"m\"/>"));
        ASSERT_EQ(assets.has_value(), c.want.has_value());
        if (assets) {
            // Exact comparison works because every expected value has an exact float form.
            EXPECT_EQ(assets->at("Fenn").parts[0].mass, *c.want);
        }
    }
}

TEST(ParseKarma, DeepNestingDoesNotRecurse)
{
    std::string text = "<KARMA>";
    // With 200000 open elements, code that used a stack frame for each level would run out of
    // stack and crash the test run, not just fail an expectation.
    for (int i = 0; i < 200000; ++i)
        text += "<a>";
    for (int i = 0; i < 200000; ++i)
        text += "</a>";
    text += "</KARMA>";
    const auto assets = parse_karma(text);
    ASSERT_TRUE(assets);
    // The elements are well formed but unknown, so they are accepted and yield no assets.
    EXPECT_TRUE(assets->empty());
}

} // namespace
} // namespace pkg_assets::karma
