// Actor lighting per frame: rigs and vertex colours of 40 zeds and 6 player
// bodies (about 2,000 vertices each) among 30 level lights in one room.
#include "render/actor_light.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace render::actor_light;

// Spreads the lights over a grid of 6 by 5, 6 units apart: light 0 stands at x -15, z -12 and
// light 29 (column 5, row 4) at x 15, z 12. With a radius of 12, neighbouring lights overlap.
ActorLights room_lights()
{
    ActorLights lights;
    for (int i = 0; i < 30; ++i) {
        LightRecord light;
        light.name = "Light" + std::to_string(i);
        light.position = {static_cast<float>(i % 6) * 6.0f - 15.0f, 3.0f, static_cast<float>(i / 6) * 6.0f - 12.0f};
        light.radius = 12.0f;
        light.brightness = 128.0f;
        light.colour = {0.6f, 0.5f, 0.4f};
        lights.lights.push_back(light);
    }
    // Comes after the loop so that it is given the complete list.
    file_lights(lights);
    return lights;
}

struct Body {
    ActorLight light;
    glm::vec3 at{0.0f};
    std::vector<glm::vec3> positions, normals;
};

std::vector<Body> bodies()
{
    std::vector<Body> out(46);
    for (std::size_t i = 0; i < out.size(); ++i) {
        Body& b = out[i];
        b.light.name = i < 40 ? "zed" : "body";
        b.light.max_lights = 4;
        // Rows of eight, 3 units apart, inside the lights' grid: x runs from -12 to 9 and z from
        // -9 to 6. Bodies 40 to 45 make up the last row.
        b.at = {static_cast<float>(i % 8) * 3.0f - 12.0f, 0.0f, static_cast<float>(i / 8) * 3.0f - 9.0f};
        for (int v = 0; v < 2000; ++v) {
            const float a = static_cast<float>(v) * 0.37f;
            b.normals.emplace_back(std::cos(a), std::sin(a * 0.5f), std::sin(a));
            b.positions.emplace_back(std::cos(a) * 0.3f, static_cast<float>(v % 50) * 0.04f, std::sin(a) * 0.3f);
        }
    }
    return out;
}

void BM_LightFortySixActors(benchmark::State& state)
{
    const ActorLights lights = room_lights();
    std::vector<Body> actors = bodies();
    // Kept outside the loop, like the actors, so each iteration is the next sixtieth of a second
    // for the same rigs and not a fresh start.
    double now = 0.0;
    std::uint64_t checks = 0;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        for (Body& b : actors) {
            // The rig is updated first because the shading below is given its light.
            update_rig(b.light, lights, b.at, 0, now, checks);
            glm::mat4 place(1.0f);
            place[3] = glm::vec4(b.at, 1.0f);
            ShadedVertices shaded = shade_vertices(b.normals, b.positions, place, glm::mat3(1.0f), b.light, false);
            benchmark::DoNotOptimize(shaded.colours.data());
        }
    }
}
BENCHMARK(BM_LightFortySixActors)->Unit(benchmark::kMillisecond);

} // namespace
