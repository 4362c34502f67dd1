// Writes the text of every shader the program compiles whatever the data, as
// the renderer hands it to the compiler, one file per shader ("glow.frag",
// "standard.vert") into the folder given, and "manifest.txt": one line per
// shader with its file name, stage, length and hash (shader_source_hash). The build compiles these to SPIR-V
// and embeds them; a kind missing here still works, compiled at run time (and
// logged as "shader_compiled").
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/corona.hpp"
#include "render/env_map.hpp"
#include "render/gamma_ramp.hpp"
#include "render/glow.hpp"
#include "render/gpu/shader.hpp"
#include "render/gpu/standard.hpp"
#include "render/gpu/unlit.hpp"
#include "render/hit_blur.hpp"
#include "render/overlay.hpp"
#include "render/particles/materials.hpp"
#include "render/projector_material.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using render::gpu::ShaderStage;
using render::gpu::ShaderText;

// Name and fragment text of every material and pass kind the program's
// modules register.
std::vector<std::pair<std::string, std::string>> program_fragments()
{
    namespace r = render;
    std::vector<std::pair<std::string, std::string>> out;
    for (const render::gpu::MaterialKindDesc& kind :
         {r::gpu::unlit_kind_desc(), r::gpu::standard_kind_desc(), r::corona::corona_kind_desc(),
          r::overlay::overlay_kind_desc(), r::particles::modulate_kind(), r::particles::blend_kind(),
          r::projectors::projector_kind()})
        out.emplace_back(kind.name, kind.fragment_source);
    for (const render::gpu::PostPassKindDesc& pass : {r::gamma_ramp::gamma_pass_kind(), r::hit_blur::blur_pass_kind(),
                                                       r::hit_blur::half_blur_pass_kind()})
        out.emplace_back(pass.name, pass.fragment_source);
    out.emplace_back("baked", r::baked::baked_kind_source());
    out.emplace_back("env_map", r::env_map::assemble_env_shader());
    out.emplace_back("glow", r::glow::assemble_glow_shader(r::glow::glow_fragment_source()));
    out.emplace_back("comb_additive", r::combiner::comb_add_fragment_source());
    return out;
}

bool write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-shader-texts FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<ShaderText> texts = render::gpu::renderer_shader_texts();
    const std::vector<render::gpu::ShaderLibrary> libraries = render::gpu::standard_shader_libraries();
    for (auto& [name, source] : program_fragments()) {
        auto assembled = render::gpu::assemble_shader(source, libraries);
        if (!assembled) {
            std::fprintf(stderr, "shader %s: %s\n", name.c_str(), assembled.error().message.c_str());
            return 1;
        }
        texts.push_back({name + ".frag", ShaderStage::Fragment, std::move(*assembled)});
    }
    std::string manifest;
    for (const ShaderText& text : texts) {
        if (!write_text(folder / text.name, text.source)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / text.name).string().c_str());
            return 1;
        }
        manifest += text.name + (text.stage == ShaderStage::Vertex ? " Vertex " : " Fragment ") +
                    std::to_string(text.source.size()) + " " +
                    std::to_string(render::gpu::shader_source_hash(text.source)) + "\n";
    }
    return write_text(folder / "manifest.txt", manifest) ? 0 : 1;
}
