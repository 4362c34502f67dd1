// The shaders the build compiled: found for exactly the text the renderer
// compiles, the same SPIR-V as compiling it now, and a renderer given them
// compiles nothing at start; text the build did not know is still compiled.
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "render/gpu/shader.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

// Checks every renderer text, and the fragment text of the two built-in material kinds, in two
// ways: the build's table must have an entry for it, and that entry must hold the same SPIR-V as a
// fresh compile.
TEST(PrebuiltShaders, MatchTheRunTimeCompilerForTheRenderersOwnText)
{
    const std::vector<ShaderLibrary> libraries = standard_shader_libraries();
    std::vector<ShaderText> texts = renderer_shader_texts();
    // A kind's fragment text exists only once its source is assembled with the libraries, so it is
    // built here and appended under the name kind.name plus ".frag".
    for (const MaterialKindDesc& kind : {standard_kind_desc(), unlit_kind_desc()})
        texts.push_back({kind.name + ".frag", ShaderStage::Fragment, *assemble_shader(kind.fragment_source, libraries)});
    // Keeps the loop below from passing on an empty or shortened list.
    ASSERT_GE(texts.size(), 5u);
    for (const ShaderText& text : texts) {
        SCOPED_TRACE(text.name);
        const PrebuiltShader* prebuilt = find_prebuilt(prebuilt_shaders(), text.source, text.stage);
        ASSERT_NE(prebuilt, nullptr);
        EXPECT_EQ(prebuilt->name, text.name);
        const auto compiled = compile_glsl(text.source, text.stage, text.name);
        ASSERT_TRUE(compiled.has_value());
        EXPECT_TRUE(std::ranges::equal(prebuilt->spirv, *compiled)) << "the build compiles as the program would";
    }
}

TEST(PrebuiltShaders, AreFoundOnlyForTheSameTextAndStage)
{
    const std::string text = renderer_shader_texts().front().source; // standard.vert
    std::string changed = text;
    // Keeps the length unchanged, so only a comparison of the content can tell the two texts
    // apart.
    changed.back() = ' ';
    struct Case {
        const char* name;
        std::string source;
        ShaderStage stage;
        bool found;
    };
    const Case cases[] = {
        {"the same text", text, ShaderStage::Vertex, true},
        {"one character changed", changed, ShaderStage::Vertex, false},
        {"one character more", text + "\n", ShaderStage::Vertex, false},
        {"another stage", text, ShaderStage::Fragment, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_prebuilt(prebuilt_shaders(), c.source, c.stage) != nullptr, c.found);
    }
}

TEST(PrebuiltShaders, ARendererCompilesOnlyTextTheBuildDidNotKnow)
{
    // Capturing starts before the renderer is created, since creation itself may compile shaders
    // and log them.
    const auto events = havenrun::capture_events();
    RendererOptions options;
    options.prebuilt_shaders = prebuilt_shaders();
    // Routes the renderer's log into the event log, which is where the capture reads it.
    options.log = [](std::string_view name, std::string_view fields) { havenrun::write_event(name, fields); };
    auto renderer = Renderer::create(options);
    if (!renderer)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << renderer.error().message);
    ASSERT_TRUE((*renderer)->register_material_kind(standard_kind_desc()).has_value());
    EXPECT_EQ(events.count("shader_compiled"), 0u);
    MaterialKindDesc custom = unlit_kind_desc();
    custom.name = "custom";
    // A trailing GLSL comment changes the text but not the program; the lookup goes by text, so
    // this kind has to be compiled.
    custom.fragment_source += "\n// a kind of its own\n";
    ASSERT_TRUE((*renderer)->register_material_kind(custom).has_value());
    EXPECT_EQ(events.fields_of("shader_compiled"), std::vector<std::string>{"name=\"custom.frag\" reason=not_prebuilt"});
}

} // namespace
} // namespace render::gpu
