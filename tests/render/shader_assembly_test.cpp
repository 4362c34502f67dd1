// Shader text assembly: marker lines replaced by shared libraries.
#include "render/gpu/shader.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

// A replaced marker brings its own newline even where the source ends without one, while an
// ordinary last line such as "b" gains none. Blanks around an indented marker go with it.
TEST(ShaderAssembly, ReplacesWholeMarkerLinesOnly)
{
    // The text of //OUTER begins with another marker, so inserted text has to be searched too:
    // //OUTER becomes //FOG_LIB plus "int outer;", and the first of those lines then becomes
    // "float fog();".
    const std::vector<ShaderLibrary> libs{{"//FOG_LIB", "float fog();"}, {"//OUTER", "//FOG_LIB\nint outer;"}};
    struct Case {
        const char* name;
        const char* source;
        const char* want;
    };
    const Case cases[] = {
        {"marker line replaced", "a\n//FOG_LIB\nb\n", "a\nfloat fog();\nb\n"},
        {"indented marker replaced", "a\n    //FOG_LIB  \nb", "a\nfloat fog();\nb"},
        {"marker inside a line kept", "x; //FOG_LIB\n", "x; //FOG_LIB\n"},
        {"unknown marker kept", "//GLOW_LIB\n", "//GLOW_LIB\n"},
        {"libraries may use markers", "//OUTER\n", "float fog();\nint outer;\n"},
        {"no trailing newline", "//FOG_LIB", "float fog();\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = assemble_shader(c.source, libs);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.want);
    }
}

TEST(ShaderAssembly, ReportsLibrariesThatIncludeEachOther)
{
    // Expanding //A gives //B, which gives //A again, so without the cycle check the expansion
    // would not end.
    const std::vector<ShaderLibrary> libs{{"//A", "//B"}, {"//B", "//A"}};
    auto out = assemble_shader("//A\n", libs);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message.find("cycle"), std::string::npos);
}

TEST(ShaderCompile, StandardShadersCompileAndErrorsCarryTheName)
{
    auto vertex = assemble_shader(standard_vertex_source(), standard_shader_libraries());
    ASSERT_TRUE(vertex);
    auto spirv = compile_glsl(*vertex, ShaderStage::Vertex, "standard.vert");
    ASSERT_TRUE(spirv) << spirv.error().message;
    EXPECT_EQ((*spirv)[0], 0x07230203u); // SPIR-V magic

    // The bare word oops is not a valid GLSL statement. The name passed in has to reach the
    // message, or a log could not tell which shader failed.
    auto bad = compile_glsl("#version 450\nvoid main() { oops }\n", ShaderStage::Fragment, "mine.frag");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("mine.frag"), std::string::npos);
}

} // namespace
} // namespace render::gpu
