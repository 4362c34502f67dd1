/*
 * Splits queued press events into frames and moves held keys out of and back into the keyboard
 * state. What a frame cannot count stays in the caller's `waiting` list, so the same list must
 * come back next frame.
 */
#include "render/gpu/presses.hpp"

#include <algorithm>
#include <utility>

namespace render::gpu {

std::vector<PressEvent> take_frame_presses(std::vector<PressEvent>& waiting, std::span<const PressEvent> arrived)
{
    waiting.insert(waiting.end(), arrived.begin(), arrived.end());
    if (waiting.size() > MAX_WAITING_PRESSES)
        return std::exchange(waiting, {});
    std::vector<PressEvent> frame;
    std::vector<PressEvent> later;
    std::vector<int> pressed;  // ids that went down in this frame
    std::vector<int> deferred; // ids whose next events wait for the next frame
    const auto has = [](const std::vector<int>& ids, int id) { return std::ranges::find(ids, id) != ids.end(); };
    for (const PressEvent& event : waiting) {
        // For down, up, down, up of id 5, the first two go into the frame, the second down defers
        // 5, and its up follows it. Other ids still pass.
        if (has(deferred, event.id) || (event.down && has(pressed, event.id))) {
            if (!has(deferred, event.id))
                deferred.push_back(event.id);
            later.push_back(event);
            continue;
        }
        if (event.down)
            pressed.push_back(event.id);
        frame.push_back(event);
    }
    waiting = std::move(later);
    return frame;
}

void take_keys(Keyboard& keys, TakenKeys* taken)
{
    // Merged, so a second take before the keys are given back adds to the first.
    if (taken)
        taken->held.insert(keys.held.begin(), keys.held.end());
    keys.held.clear();
    keys.pressed.clear();
    keys.released.clear();
}

void give_back_taken_keys(core::ResMut<Keyboard> keyboard, core::ResMut<TakenKeys> taken)
{
    if (taken.read().held.empty())
        return;
    keyboard->held.insert(taken.read().held.begin(), taken.read().held.end());
    taken->held.clear();
}

} // namespace render::gpu
