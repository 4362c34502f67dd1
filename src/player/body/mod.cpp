#include "player/body/mod.hpp"

#include "player/body/load.hpp"
#include "player/character.hpp"

namespace player::body {

void BodyPlugin::build(core::App& app) const
{
    app.init_resource<CharacterChoice>()
        .add_message<ChangeCharacter>()
        .init_resource<load::BodyModels>()
        .insert_non_send_resource(load::BodyPackages{})
        .add_systems(core::PostStartup, load::load_body_models)
        .add_systems(core::Update, core::chain(load::reload_on_character_change, load::load_pawn_characters)
                                       .in_set(BodySystems{}));
}

} // namespace player::body
