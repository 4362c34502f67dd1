/*
 * Turns a Karma physics document written as XML-like text into a map of assets keyed by id. Text
 * first becomes a flat tree of nodes, and the readers then pick elements and attributes out of
 * that tree by exact name and convert their text to numbers. Inside one asset, geometries and
 * models go into lookup tables before the parts are read, because each part copies its shape and
 * mass data out of those tables. Errors travel upward as message strings, and the first one ends
 * the whole parse, with the asset's id put in front when it arose inside an asset.
 */
#include "pkg_assets/karma.hpp"

#include "asset_try.hpp"

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pkg_assets::karma {
namespace {

template <typename T>
using Parsed = std::expected<T, std::string>;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// ---- whitespace of the Unicode White_Space property, on UTF-8 text ----

constexpr std::string_view multibyte_spaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Tab to carriage return is one run of codes that also holds line feed, vertical tab and form
// feed. Comparing by hand keeps the result independent of the C locale.
bool ascii_space(char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

// Length of the whitespace character starting at `at`, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t at)
{
    if (at >= s.size())
        return 0;
    if (ascii_space(s[at]))
        return 1;
    // At most one entry can match, since no character's UTF-8 encoding is a prefix of another's.
    // The size returned is in bytes: 2 for U+00A0, 3 for U+2003.
    for (const std::string_view space : multibyte_spaces)
        if (s.substr(at).starts_with(space))
            return space.size();
    return 0;
}

// Length of the whitespace character ending just before `end`, 0 when there is none.
std::size_t space_before(std::string_view s, std::size_t end)
{
    if (end == 0)
        return 0;
    if (ascii_space(s[end - 1]))
        return 1;
    for (const std::string_view space : multibyte_spaces)
        if (s.substr(0, end).ends_with(space))
            return space.size();
    return 0;
}

// Returns a view into the same text, so the caller's string must outlive the result.
std::string_view trim(std::string_view s)
{
    std::size_t begin = 0;
    // Ends at the end of the text too, because space_at returns 0 there. Text that is all
    // whitespace leaves begin equal to the size, so the second loop is skipped and the result is
    // empty.
    while (const std::size_t n = space_at(s, begin))
        begin += n;
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t n = space_before(s, end);
        if (n == 0)
            break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// Bytes of the UTF-8 character starting at `at`, clamped to the text.
std::size_t char_length(std::string_view s, std::size_t at)
{
    // The cast matters where char is signed: a lead byte such as 0xE2 would be negative there and
    // pass the test for ASCII. The position must lie inside the text, as it is read without a
    // check.
    const auto lead = static_cast<unsigned char>(s[at]);
    // A stray continuation byte (0x80 to 0xBF) counts as one byte, so a caller always moves
    // forward. Lead byte 0xE2 gives 3, but only 2 when the text ends after two bytes.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - at);
}

// ---- element tree, kept flat so neither building nor dropping it recurses ----

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Joins the pieces of text that stand directly inside this element, untrimmed. Text inside a
    // child goes to the child's own node.
    std::string text;
    // Positions in Tree::nodes, not pointers, because that vector moves its nodes when it grows
    // during tokenize. Siblings stay in document order.
    std::vector<std::size_t> children;
};

struct Tree {
    std::vector<Node> nodes; // node 0 is "#document"
};

// Works from one '=' to the next: what stands before it, trimmed, is the name, and the first
// non-blank character after it is the delimiter that must also end the value. For id="a"
// type='box' the first round yields id and a, and the second starts at the blank before type.
// Trailing text without an '=' is ignored, and repeated names are all kept in order.
Parsed<std::vector<std::pair<std::string, std::string>>> parse_attributes(std::string_view rest)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (std::size_t eq = rest.find('='); eq != std::string_view::npos; eq = rest.find('=')) {
        const std::string_view name = trim(rest.substr(0, eq));
        std::size_t at = eq + 1;
        while (const std::size_t n = space_at(rest, at))
            at += n;
        if (at >= rest.size())
            return fail("attribute without value");
        // The delimiter is taken as a whole UTF-8 character, so that a multibyte one is matched in
        // full and the value does not begin in the middle of it.
        const std::size_t delimiter_length = char_length(rest, at);
        const std::string_view delimiter = rest.substr(at, delimiter_length);
        const std::size_t value_start = at + delimiter_length;
        const std::size_t close = rest.find(delimiter, value_start);
        if (close == std::string_view::npos)
            return fail("unclosed attribute");
        attributes.emplace_back(std::string(name), std::string(rest.substr(value_start, close - value_start)));
        rest = rest.substr(close + delimiter_length);
    }
    return attributes;
}

// Expects the text between '<' and '>'. Trailing slashes are dropped here, so whether the element
// closes itself has to be decided by the caller from the untouched text.
Parsed<Node> parse_opening_tag(std::string_view content)
{
    while (content.ends_with('/'))
        content.remove_suffix(1);
    std::size_t name_end = 0;
    // Stepping byte by byte is enough, since a continuation byte in valid UTF-8 cannot begin a
    // whitespace character.
    while (name_end < content.size() && space_at(content, name_end) == 0)
        ++name_end;
    Node node;
    node.name = std::string(content.substr(0, name_end));
    const std::string_view rest = content.substr(std::min(content.size(), name_end + space_at(content, name_end)));
    auto attributes = parse_attributes(rest);
    if (!attributes)
        return std::unexpected(attributes.error());
    node.attributes = std::move(*attributes);
    return node;
}

// Keeps the chain of open elements in a vector of node positions instead of recursing, so deep
// nesting costs heap and not stack. For <A><B>1</B></A>, A becomes node 1 and B node 2, the text 1
// goes to node 2, </B> links 2 under 1, and </A> links 1 under node 0.
Parsed<Tree> tokenize(std::string_view text)
{
    Tree tree;
    tree.nodes.push_back(Node{"#document", {}, {}, {}});
    // Node 0 stays at the bottom for as long as the loop runs, so there is always a node to
    // receive text and children.
    std::vector<std::size_t> open{0};
    std::size_t pos = 0;
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', pos)) {
        // Text is stored before the tag is looked at, so it belongs to the element that was open
        // in front of the tag. A comment in between does not split it: 1<!-- x -->2 gives 12. Text
        // after the last tag is not stored.
        tree.nodes[open.back()].text += text.substr(pos, lt - pos);
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos)
            return fail("unclosed tag");
        const std::string_view content = text.substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        if (content.starts_with('!') || content.starts_with('?'))
            continue;
        if (content.starts_with('/')) {
            const std::string_view name = trim(content.substr(1));
            const std::size_t closed = open.back();
            // This can empty the stack when a closing tag stands at top level. Either of the two
            // checks below then returns before the stack is read again.
            open.pop_back();
            if (tree.nodes[closed].name != name)
                return fail(fmt::format("</{}> closes <{}>", name, tree.nodes[closed].name));
            if (closed == 0)
                return fail("closing tag at top level");
            // An element that is not self-closing is linked to its parent only here, so by then
            // its own text and children are complete.
            tree.nodes[open.back()].children.push_back(closed);
            continue;
        }
        const bool self_closing = content.ends_with('/');
        auto node = parse_opening_tag(content);
        if (!node)
            return std::unexpected(node.error());
        tree.nodes.push_back(std::move(*node));
        const std::size_t index = tree.nodes.size() - 1;
        if (self_closing)
            tree.nodes[open.back()].children.push_back(index);
        else
            open.push_back(index);
    }
    // Anything above node 0 was opened and not closed. The message names the innermost such
    // element.
    if (open.size() > 1)
        return fail(fmt::format("unclosed <{}>", tree.nodes[open.back()].name));
    return tree;
}

// Names must match exactly, including case, and the first of several equal names wins. The view
// points into the node, so it is valid only while the tree exists.
std::optional<std::string_view> attribute(const Node& node, std::string_view name)
{
    for (const auto& [key, value] : node.attributes)
        if (key == name)
            return value;
    return std::nullopt;
}

// Looks at direct children only and returns the first match, or null. The pointer stays good
// because no node is added once tokenize has returned.
const Node* first_child(const Tree& tree, const Node& node, std::string_view name)
{
    for (const std::size_t child : node.children)
        if (tree.nodes[child].name == name)
            return &tree.nodes[child];
    return nullptr;
}

std::vector<const Node*> children_named(const Tree& tree, const Node& node, std::string_view name)
{
    std::vector<const Node*> out;
    for (const std::size_t child : node.children)
        if (tree.nodes[child].name == name)
            out.push_back(&tree.nodes[child]);
    return out;
}

// "Some(\"x\")" or "None", as messages show an optional attribute.
std::string optional_text(std::optional<std::string_view> value)
{
    return text::optional(value ? std::optional<std::string>(text::quoted(*value)) : std::nullopt);
}

// ---- numbers ----

std::size_t count_digits(std::string_view s, std::size_t at)
{
    std::size_t n = 0;
    while (at + n < s.size() && s[at + n] >= '0' && s[at + n] <= '9')
        ++n;
    return n;
}

// Accepts digits with an optional point and exponent, filling the text completely: 5. and .5 and
// 1e-3 pass, while a lone point, e5 and 1e do not. No sign is allowed, as parse_number has already
// removed one. This is what rejects +-5, whose remaining -5 std::from_chars would accept.
bool is_decimal(std::string_view s)
{
    std::size_t at = 0;
    const std::size_t whole = count_digits(s, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        fraction = count_digits(s, at);
        at += fraction;
    }
    if (whole + fraction == 0)
        return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-'))
            ++at;
        const std::size_t exponent = count_digits(s, at);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    return at == s.size();
}

// Value of a decimal whose float conversion is out of range: overflow or underflow.
float out_of_range_value(std::string_view digits)
{
    // On a range error std::from_chars leaves the float untouched and does not tell which way it
    // failed, so the size is judged in double. 1e39 is above 1 and becomes infinity; 1e-50 is
    // below 1 and becomes 0.
    double wide = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wide);
    if (ec == std::errc{} && end == digits.data() + digits.size())
        return std::fabs(wide) > 1 ? INFINITY : 0.0f;
    // Reached when double cannot hold the value either, so the sign of the exponent decides: 1e400
    // gives infinity and 1e-400 gives 0.
    const std::size_t e = digits.find_first_of("eE");
    const bool negative_exponent = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    return negative_exponent ? 0.0f : INFINITY;
}

// Gives no value for empty text or for text with anything left over. Blanks are not skipped, which
// is why the element readers trim first. Words for infinity and NaN are accepted in any ASCII
// case.
std::optional<float> parse_number(std::string_view s)
{
    bool negative = false;
    // The sign is removed by hand because std::from_chars does not accept a leading plus.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    float value = 0;
    if (text::equals_ignoring_ascii_case(s, "inf") || text::equals_ignoring_ascii_case(s, "infinity")) {
        value = INFINITY;
    } else if (text::equals_ignoring_ascii_case(s, "nan")) {
        value = NAN;
    } else if (is_decimal(s)) {
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (ec == std::errc::result_out_of_range)
            value = out_of_range_value(s);
        else if (ec != std::errc{} || end != s.data() + s.size())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Applying the sign last lets it cover every branch: -inf gives negative infinity, and -1e-50
    // gives negative zero.
    return negative ? -value : value;
}

Parsed<const Node*> number_element(const Tree& tree, const Node& owner, std::string_view wanted)
{
    const Node* child = first_child(tree, owner, wanted);
    if (!child)
        return fail(fmt::format("<{}> has no <{}>", owner.name, wanted));
    return child;
}

// A missing element and a bad number are both errors, so optional elements have to be tested with
// first_child before this is called. The message quotes the text untrimmed, as it stands in the
// document.
Parsed<float> read_one(const Tree& tree, const Node& owner, std::string_view wanted)
{
    const auto child = number_element(tree, owner, wanted);
    if (!child)
        return std::unexpected(child.error());
    const std::optional<float> value = parse_number(trim((*child)->text));
    if (!value)
        return fail(fmt::format("<{}> is not a number: {}", wanted, text::quoted((*child)->text)));
    return *value;
}

// Reads a comma-separated list that must hold exactly N numbers, each trimmed on its own. With N =
// 3, "1, 2,3" is accepted, "1,2" fails on the count, and "1,2," fails as a bad number because its
// last field is empty.
template <std::size_t N>
Parsed<std::array<float, N>> read_numbers(const Tree& tree, const Node& owner, std::string_view wanted)
{
    const auto child = number_element(tree, owner, wanted);
    if (!child)
        return std::unexpected(child.error());
    const std::string_view all = (*child)->text;
    // Collected in a vector first, so that a list of the wrong length can be read to its end and
    // its true count reported.
    std::vector<float> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = all.find(',', start);
        const std::string_view field = all.substr(start, comma == std::string_view::npos ? all.npos : comma - start);
        const std::optional<float> value = parse_number(trim(field));
        if (!value)
            return fail(fmt::format("<{}> has a bad number: {}", wanted, text::quoted(all)));
        values.push_back(*value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != N)
        return fail(fmt::format("<{}> has {} numbers, not {}", wanted, values.size(), N));
    std::array<float, N> out{};
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}


// ---- assets ----

struct ModelEntry {
    // Empty when the model names no geometry or is of type dynamics_only. Parts using such a model
    // get no primitives.
    std::optional<std::string> geometry;
    float mass = 1;
    std::array<float, 3> mass_offset{};
    std::array<float, 6> inertia{};
};

// Made anew for each asset, so a part can refer only to models and geometries of its own asset.
struct AssetTables {
    std::map<std::string, std::vector<KarmaPrimitive>> geometries;
    std::map<std::string, ModelEntry> models;
};

Parsed<KarmaPrimitive> read_primitive(const Tree& tree, const Node& node)
{
    KarmaPrimitive primitive;
    // A missing type compares unequal to each literal below, so it ends in the last branch, where
    // the message shows it as None.
    const std::optional<std::string_view> type = attribute(node, "type");
    if (type == "sphere") {
        Sphere sphere;
        ASSET_TRY_ASSIGN(sphere.radius, read_one(tree, node, "RADIUS"));
        primitive.shape = sphere;
    } else if (type == "sphyl") {
        Sphyl sphyl;
        ASSET_TRY_ASSIGN(sphyl.radius, read_one(tree, node, "RADIUS"));
        ASSET_TRY_ASSIGN(sphyl.height, read_one(tree, node, "HEIGHT"));
        primitive.shape = sphyl;
    } else if (type == "box") {
        Box box;
        ASSET_TRY_ASSIGN(box.dims, read_numbers<3>(tree, node, "DIMS"));
        primitive.shape = box;
    } else {
        return fail("unknown primitive type " + optional_text(type));
    }
    // Required for each of the three shapes. The 16 numbers are kept in the order in which they
    // are written.
    ASSET_TRY_ASSIGN(primitive.tm, read_numbers<16>(tree, node, "TM"));
    return primitive;
}

// The result is the error message, and an empty optional means success, the reverse of the Parsed
// functions. The primitives are stored only after all of them have been read.
std::optional<std::string> read_geometry(const Tree& tree, const Node& node, AssetTables& tables)
{
    std::vector<KarmaPrimitive> primitives;
    for (const Node* child : children_named(tree, node, "PRIMITIVE")) {
        auto primitive = read_primitive(tree, *child);
        if (!primitive)
            return primitive.error();
        primitives.push_back(std::move(*primitive));
    }
    const std::optional<std::string_view> id = attribute(node, "id");
    if (!id)
        return "geometry without id";
    // A later geometry with the same id replaces the earlier one.
    tables.geometries[std::string(*id)] = std::move(primitives);
    return std::nullopt;
}

// MASS is required once DYNAMICS exists. The other two are looked up first because read_numbers
// treats absence as an error; when present but malformed, they still fail the asset.
Parsed<ModelEntry> read_dynamics(const Tree& tree, const Node& dynamics)
{
    ModelEntry model;
    ASSET_TRY_ASSIGN(model.mass, read_one(tree, dynamics, "MASS"));
    if (first_child(tree, dynamics, "MASS_OFFSET")) {
        ASSET_TRY_ASSIGN(model.mass_offset, read_numbers<3>(tree, dynamics, "MASS_OFFSET"));
    }
    if (first_child(tree, dynamics, "INERTIA")) {
        ASSET_TRY_ASSIGN(model.inertia, read_numbers<6>(tree, dynamics, "INERTIA"));
    }
    return model;
}

// Returns the error message, or nothing on success, like read_geometry. A repeated id replaces the
// earlier model.
std::optional<std::string> read_model(const Tree& tree, const Node& node, AssetTables& tables)
{
    ModelEntry model;
    if (const Node* dynamics = first_child(tree, node, "DYNAMICS")) {
        auto read = read_dynamics(tree, *dynamics);
        if (!read)
            return read.error();
        model = std::move(*read);
    }
    // A model of type dynamics_only has its geometry attribute ignored. A model without a type
    // attribute keeps it.
    if (attribute(node, "type") != "dynamics_only")
        if (const auto geometry = attribute(node, "geometry"))
            model.geometry = std::string(*geometry);
    const std::optional<std::string_view> id = attribute(node, "id");
    if (!id)
        return "model without id";
    tables.models[std::string(*id)] = std::move(model);
    return std::nullopt;
}

// Follows the part's model name to a model and that model's geometry name to the primitives, so
// both tables must be complete before the call. The data is copied, since several parts may share
// one model and the tables vanish when read_asset returns.
Parsed<KarmaPart> read_part(const Node& node, const AssetTables& tables)
{
    const std::optional<std::string_view> id = attribute(node, "id");
    if (!id)
        return fail("part without id");
    const std::optional<std::string_view> model_name = attribute(node, "model");
    if (!model_name)
        return fail("part without model");
    const auto model = tables.models.find(std::string(*model_name));
    if (model == tables.models.end())
        return fail(fmt::format("part {}: no model {}", *id, *model_name));
    KarmaPart part;
    part.id = std::string(*id);
    // The geometry name is resolved here and not in read_model, so a model naming an unknown
    // geometry is an error only if a part uses it.
    if (model->second.geometry) {
        const auto geometry = tables.geometries.find(*model->second.geometry);
        if (geometry == tables.geometries.end())
            return fail(fmt::format("part {}: no geometry {}", *id, *model->second.geometry));
        part.primitives = geometry->second;
    }
    // An empty parent attribute counts as no parent.
    if (const auto parent = attribute(node, "parent"); parent && !parent->empty())
        part.parent = std::string(*parent);
    part.mass = model->second.mass;
    part.mass_offset = model->second.mass_offset;
    part.inertia = model->second.inertia;
    return part;
}

// A missing element means 1, but one that is present must hold a number. It is parsed as a float
// like the other values and converted afterwards.
Parsed<std::uint32_t> read_joint_type_number(const Tree& tree, const Node& node, std::string_view wanted)
{
    if (!first_child(tree, node, wanted))
        return 1u;
    float value = 0;
    ASSET_TRY_ASSIGN(value, read_one(tree, node, wanted));
    return saturating_cast<std::uint32_t>(value);
}

Parsed<KarmaJointKind> read_joint_kind(const Tree& tree, const Node& node)
{
    const std::optional<std::string_view> type = attribute(node, "type");
    if (type == "hinge") {
        Hinge hinge;
        float limited = 0;
        ASSET_TRY_ASSIGN(hinge.low_limit, read_one(tree, node, "LOW_LIMIT"));
        ASSET_TRY_ASSIGN(hinge.high_limit, read_one(tree, node, "HIGH_LIMIT"));
        ASSET_TRY_ASSIGN(limited, read_one(tree, node, "LIMITED"));
        // The flag is written as a number, and any value other than 0 switches the limits on.
        hinge.limited = limited != 0;
        return hinge;
    }
    if (type == "skeletal") {
        Skeletal skeletal;
        ASSET_TRY_ASSIGN(skeletal.cone_half_angle_x, read_one(tree, node, "CONE_HALF_ANGLE_X"));
        ASSET_TRY_ASSIGN(skeletal.cone_half_angle_y, read_one(tree, node, "CONE_HALF_ANGLE_Y"));
        ASSET_TRY_ASSIGN(skeletal.twist_half_angle, read_one(tree, node, "TWIST_HALF_ANGLE"));
        ASSET_TRY_ASSIGN(skeletal.cone_type, read_joint_type_number(tree, node, "CONE_TYPE"));
        ASSET_TRY_ASSIGN(skeletal.twist_type, read_joint_type_number(tree, node, "TWIST_TYPE"));
        // 0, 1 and 2 pass, while 3 or more fails the asset. The missing-element default of 1 is
        // therefore accepted.
        if (skeletal.twist_type > 2)
            return fail(fmt::format("unknown TWIST_TYPE {}", skeletal.twist_type));
        return skeletal;
    }
    return fail("unknown joint type " + optional_text(type));
}

Parsed<KarmaJoint> read_joint(const Tree& tree, const Node& node)
{
    KarmaJoint joint;
    ASSET_TRY_ASSIGN(joint.kind, read_joint_kind(tree, node));
    const auto part1 = attribute(node, "part1");
    if (!part1)
        return fail("joint without part1");
    const auto part2 = attribute(node, "part2");
    if (!part2)
        return fail("joint without part2");
    joint.part1 = std::string(*part1);
    joint.part2 = std::string(*part2);
    ASSET_TRY_ASSIGN(joint.pos1, read_numbers<3>(tree, node, "POS1"));
    ASSET_TRY_ASSIGN(joint.pos2, read_numbers<3>(tree, node, "POS2"));
    ASSET_TRY_ASSIGN(joint.primary_axis1, read_numbers<3>(tree, node, "PRIMARY_AXIS1"));
    ASSET_TRY_ASSIGN(joint.primary_axis2, read_numbers<3>(tree, node, "PRIMARY_AXIS2"));
    ASSET_TRY_ASSIGN(joint.orthogonal_axis1, read_numbers<3>(tree, node, "ORTHOGONAL_AXIS1"));
    ASSET_TRY_ASSIGN(joint.orthogonal_axis2, read_numbers<3>(tree, node, "ORTHOGONAL_AXIS2"));
    return joint;
}

// Gathers children by kind in a fixed order, not in document order, so a PART may be written ahead
// of the MODEL it uses. Geometries and models must both be done before the first read_part.
Parsed<KarmaAsset> read_asset(const Tree& tree, const Node& node)
{
    KarmaAsset asset;
    const std::optional<std::string_view> id = attribute(node, "id");
    if (!id)
        return fail("asset without id");
    asset.id = std::string(*id);
    // A missing scale means 1, while an attribute that is present but not a number fails the
    // asset.
    const std::optional<float> scale = parse_number(attribute(node, "scale").value_or("1"));
    if (!scale)
        return fail("bad scale attribute");
    asset.scale = *scale;
    AssetTables tables;
    for (const Node* geometry : children_named(tree, node, "GEOMETRY"))
        if (auto error = read_geometry(tree, *geometry, tables))
            return fail(std::move(*error));
    for (const Node* model : children_named(tree, node, "MODEL"))
        if (auto error = read_model(tree, *model, tables))
            return fail(std::move(*error));
    for (const Node* part_node : children_named(tree, node, "PART")) {
        auto part = read_part(*part_node, tables);
        if (!part)
            return std::unexpected(part.error());
        asset.parts.push_back(std::move(*part));
    }
    for (const Node* joint_node : children_named(tree, node, "JOINT")) {
        auto joint = read_joint(tree, *joint_node);
        if (!joint)
            return std::unexpected(joint.error());
        asset.joints.push_back(std::move(*joint));
    }
    for (const Node* pair : children_named(tree, node, "NO_COLLISION")) {
        const auto part1 = attribute(*pair, "part1");
        const auto part2 = attribute(*pair, "part2");
        // A pair lacking either name is passed over without an error.
        if (part1 && part2)
            asset.no_collision.emplace_back(std::string(*part1), std::string(*part2));
    }
    return asset;
}

} // namespace

// Takes the first top-level KARMA element and reads its direct ASSET children. One bad asset fails
// the call, and no partial map is returned. The assets own their strings, so they do not depend on
// the tree.
std::expected<KarmaAssets, std::string> parse_karma(std::string_view text)
{
    const auto tree = tokenize(text);
    if (!tree)
        return std::unexpected(tree.error());
    const Node* karma = first_child(*tree, tree->nodes[0], "KARMA");
    if (!karma)
        return fail("no <KARMA> element");
    KarmaAssets assets;
    for (const Node* node : children_named(*tree, *karma, "ASSET")) {
        auto asset = read_asset(*tree, *node);
        if (!asset)
            return fail(fmt::format("asset {}: {}", optional_text(attribute(*node, "id")), asset.error()));
        // The id is copied because the asset, with its own id inside, is moved into the map by the
        // same call. When two assets share an id, the later one wins.
        std::string id = asset->id;
        assets.insert_or_assign(std::move(id), std::move(*asset));
    }
    return assets;
}

} // namespace pkg_assets::karma
