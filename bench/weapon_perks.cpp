// The perk lookups the zed-damage step makes on every hit: the damage and the
// headshot multiplier of a damage type, 1,000,000 of each over mixed damage
// types and perks, on one core. The goal: under 20 ms per million, allocating
// nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "weapons/weapon/perk.hpp"

namespace {

using weapons::weapon::DamageTypeRef;
using weapons::weapon::perk::Veterancy;

constexpr std::size_t LOOKUPS = 1'000'000;

// Damage types as the weapons name them, most derived first, with one melee type.
std::vector<DamageTypeRef> damage_types()
{
    const std::vector<std::pair<std::vector<std::string>, bool>> described = {
        {{"damtypeshotgun", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypefrag", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypem4assaultrifle", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypeknife", "bhweapondamagetype", "weapondamagetype", "damagetype"}, true},
        {{"damtypeburned", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypewinchester", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypedualies", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
        {{"damtypepipebomb", "bhweapondamagetype", "weapondamagetype", "damagetype"}, false},
    };
    std::vector<DamageTypeRef> types;
    for (const auto& [names, melee] : described)
        types.push_back(&game::interned_names::intern_name_list(names, melee));
    return types;
}

void BM_PerkDamageLookups(benchmark::State& state)
{
    const std::vector<DamageTypeRef> types = damage_types();
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < LOOKUPS; ++i) {
            const Veterancy perk{static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>(i % 7)};
            const DamageTypeRef type = types[i % types.size()];
            sum += weapons::weapon::perk::damage_type_bonus(perk, type).value_or(1.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOOKUPS));
}
BENCHMARK(BM_PerkDamageLookups)->Unit(benchmark::kMillisecond);

void BM_PerkHeadshotLookups(benchmark::State& state)
{
    const std::vector<DamageTypeRef> types = damage_types();
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < LOOKUPS; ++i) {
            const Veterancy perk{static_cast<std::uint8_t>(i % 3 == 0 ? 2 : i % 7), static_cast<std::uint8_t>(i % 7)};
            sum += weapons::weapon::perk::headshot_type_bonus(perk, types[i % types.size()]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LOOKUPS));
}
BENCHMARK(BM_PerkHeadshotLookups)->Unit(benchmark::kMillisecond);

} // namespace
