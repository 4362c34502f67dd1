#pragma once
// The end of a match: noticing the win or loss, the behind view and the end
// picture, the restart request, and bringing the player back when play
// resumes; plus the scripted test hurts.
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/asset.hpp"
#include "render/gpu/components.hpp"

namespace game::end_game {

// Asks for the next match: travel decides the next map on it.
struct RestartGame {};

// Lives as long as the application; a map change keeps it.
struct MatchOver {
    bool over = false;         // the match has ended and the end is not cleared yet
    float ended_at = 0.0f;     // virtual seconds at the end (kept when cleared)
    float fade = 0.0f;         // the end picture's fade-in: a third a second, unclamped
    bool won = false;
    bool restart_sent = false; // RestartGame was written for this end
};

// One end picture: the combiner's picture and the oscillating overlay.
struct EndPicture {
    core::Handle<render::gpu::Image> picture;
    core::Handle<render::gpu::Image> overlay;
    glm::vec2 rate{0.0f};      // oscillations a second (u, v)
    glm::vec2 amplitude{0.0f}; // texture coordinates
};

// Loaded once after start-up; the pictures do not depend on the map.
struct EndPictures {
    std::optional<EndPicture> victory;
    std::optional<EndPicture> defeat;
};

// Marks the one UI node that shows the picture.
struct EndPictureNode {};

// The picture's square in logical pixels, from the window's physical size.
struct PictureRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
};
PictureRect picture_rect(float width, float height, float scale);

// The overlay's texture offset at a clock time.
glm::vec2 overlay_offset(const EndPicture& picture, float now);

// What one end-of-match frame decides.
struct EndFrame {
    float now = 0.0f;
    float delta = 0.0f;
    bool fire = false;
};
struct EndSteps {
    bool ended = false;   // the match ended this frame
    bool cleared = false; // play resumed this frame
    bool restart = false; // RestartGame is due
};
// One frame of the end state, given whether the wave game is over (and won).
// Logs "end_game_fade" and "end_game_restart"; the caller logs the rest.
EndSteps step_end(MatchOver& over, bool phase_over, bool phase_won, const EndFrame& frame);

struct EndGamePlugin {
    void build(core::App& app) const;
};

} // namespace game::end_game
