#pragma once
// GpuPlugin: the engine's window, input and renderer. Its build opens the
// window and the renderer (so later plugins can register material kinds), and
// it adds the per-frame systems:
//   PreUpdate  pump_window_events  keyboard, mouse buttons and motion, resizes,
//                                 close
//   Last       apply_window_changes  WindowState edits reach the real window
//   Last       apply_cursor_options  CursorOptions reach the real cursor
//   Last       render_frame       assets to the GPU, cameras and meshes drawn,
//                                 screenshots requested and delivered
// Without a display or a Vulkan device it warns and runs headless: no
// RenderAdapter, nothing drawn.
#include "core/app.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/renderer.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace render::gpu {

struct GpuPlugin {
    std::optional<WindowDesc> window = WindowDesc{}; // none: offscreen only
    PresentMode present = PresentMode::Fifo;
    void build(core::App& app) const;
};

// Main-thread-only resource: the window, the renderer and the GPU copies of
// the asset stores.
struct GpuContext {
    struct State;
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<State> state;
};

// The renderer, or null when running headless.
Renderer* renderer(core::World& world);

// Registers a material kind; its shaders are compiled now. Call from a
// plugin's build (after GpuPlugin). Headless: an empty kind id.
std::expected<MaterialKindId, GpuError> add_material_kind(core::World& world, const MaterialKindDesc& desc);
// Same, but a shader that does not compile stops the program with the
// compiler's message: the shader text is part of the program.
MaterialKindId require_material_kind(core::World& world, const MaterialKindDesc& desc);
// Replaces or adds a shared shader library for kinds registered later.
void set_shader_library(core::World& world, std::string_view marker, std::string text);

// The engine's ready-made observer: saves a captured picture to `path`
// (PNG). A failure is reported on the console.
struct SaveToDisk {
    std::filesystem::path path;
    void operator()(core::Trigger<ScreenshotCaptured> captured) const;
};
inline SaveToDisk save_to_disk(std::filesystem::path path)
{
    return SaveToDisk{std::move(path)};
}

void pump_window_events(core::NonSendMut<GpuContext> gpu, core::ResMut<Keyboard> keyboard,
                        core::ResMut<MouseButtons> buttons, core::ResMut<MouseMotion> motion, core::Query<core::Mut<WindowState>, core::With<PrimaryWindow>> windows,
                        core::MessageWriter<core::AppExit> exit);
void apply_window_changes(core::NonSendMut<GpuContext> gpu,
                          core::Query<const WindowState&, core::Changed<WindowState>, core::With<PrimaryWindow>> windows);
// The primary window's CursorOptions (free and visible when absent) reach the
// real cursor; only changes are passed on.
void apply_cursor_options(core::NonSendMut<GpuContext> gpu,
                          core::Query<core::Maybe<const CursorOptions&>, core::With<PrimaryWindow>> windows);
void render_frame(core::World& world);

} // namespace render::gpu
