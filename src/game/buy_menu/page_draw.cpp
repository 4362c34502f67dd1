/*
 * Turns the optional resources a draw system has fetched into plain pointers, null where one is
 * absent; the result owns nothing it points to.
 */
#include "game/buy_menu/page_draw.hpp"

namespace game::buy_menu {
namespace {

template <class T>
const T* pointer_of(const std::optional<core::Res<T>>& res)
{
    return res ? &**res : nullptr;
}

} // namespace

BuyMenuDraw page_draw(const PageSources& sources)
{
    return {pointer_of(sources.catalogue), pointer_of(sources.inventory), pointer_of(sources.dosh),
            pointer_of(sources.armour),    pointer_of(sources.veterancy), pointer_of(sources.wave)};
}

} // namespace game::buy_menu
