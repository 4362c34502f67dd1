#pragma once
// What kind of device the renderer draws with, for choices that depend on it
// (a processor, a software renderer, filters textures slowly).
namespace render::gpu {

struct DeviceKind {
    bool cpu = false; // the device reports itself as a processor
};

} // namespace render::gpu
