#pragma once
// When the window's device runs the shaders of what is out of sight for the
// first time. A graphics card builds its variants fast and does it all in
// the map's first frame. A processor device takes a tenth of a second or
// more for each: its helpers (prebuild.hpp) build them on threads of their
// own from the first frame on, the first frame draws only what is in view,
// and the window's device draws the rest out of sight (finding the helpers'
// work in the driver's cache) only once they are done and the player is out
// of play: in the lobby or the trader's time.
namespace render::gpu {

struct WarmUpTiming {
    bool wait_out_of_play = false; // chosen at start-up for the device
    bool out_of_play = false;      // this frame: set by the game
};

} // namespace render::gpu
