#pragma once
// The application: a World, its schedules and the frame loop.
//
// One frame (App::update):
//   1. (first call only) Startup, then PostStartup.
//   2. First: before any First system, every message store swaps its buffers (message.hpp) and the
//      clocks advance (time.hpp).
//   3. PreUpdate; FixedUpdate once per whole fixed step accumulated; Update; PostUpdate (transform
//      propagation in TransformSystems::Propagate); Last.
//   4. FrameCount grows by one (wrapping), so it reads 0 during Startup and the first frame.
// Deferred commands are applied at the end of every schedule run (schedule.hpp).
//
// Plugins are values with `void build(App&) const`; their build runs at once, in call order, so it
// sees resources inserted before it. Adding the same plugin type twice stops the program.
//
// run() steps frames until a system writes an AppExit message; the frame that asked finishes
// first, and further requests are harmless (the first error wins, else success). The world, with
// its resources, is torn down inside run() before it returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/entity.hpp"
#include "core/hierarchy.hpp"
#include "core/message.hpp"
#include "core/query.hpp"
#include "core/schedule.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "core/world.hpp"

namespace core {

// How the application ended: Success, or Error with a non-zero code.
struct AppExit {
    std::uint8_t code = 0;
    static AppExit success() { return AppExit{0}; }
    // A code of 0 would read as success, so it becomes 1.
    static AppExit error(std::uint8_t code) { return AppExit{code == 0 ? std::uint8_t{1} : code}; }
    bool is_success() const { return code == 0; }
    friend bool operator==(AppExit, AppExit) = default;
};
// "Success" or "Error(N)".
std::string to_string(AppExit exit);

class App;

template <class P>
concept Plugin = requires(const P& plugin, App& app) { plugin.build(app); };

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    App(App&&) = default;
    App& operator=(App&&) = default;

    World& world() { return *world_; }

    template <class T>
    App& insert_resource(T value)
    {
        world_->insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource()
    {
        world_->init_resource<T>();
        return *this;
    }
    template <class T>
    App& insert_non_send_resource(T value)
    {
        world_->insert_non_send_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& add_message()
    {
        world_->add_message<T>();
        return *this;
    }
    // An asset store, freed of unreferenced assets at the end of each frame.
    template <class T>
    App& init_asset()
    {
        if (!world_->contains_resource<Assets<T>>()) {
            world_->init_resource<Assets<T>>();
            add_systems(Last, [](ResMut<Assets<T>> assets) { assets.bypass_change_detection().free_unused(); });
        }
        return *this;
    }
    // A schedule that runs only when asked (World::run_schedule). Adding an existing one keeps it.
    App& add_schedule(ScheduleLabel label);
    App& add_systems(ScheduleLabel label, SystemConfigs systems);
    App& configure_sets(ScheduleLabel label, SetConfigs sets);
    // A global observer: a function whose first parameter is Trigger<E>.
    template <class F>
    App& add_observer(F observer)
    {
        observe_global(*world_, std::move(observer));
        return *this;
    }

    template <Plugin... P>
    App& add_plugins(P... plugins)
    {
        (add_plugin(std::move(plugins)), ...);
        return *this;
    }
    template <Plugin P>
    bool is_plugin_added() const
    {
        return plugins_.contains(type_id<P>());
    }

    // One frame (see above).
    void update();
    // The exit asked for by the frames so far, if any.
    std::optional<AppExit> should_exit();
    // Replaces the frame loop of run() (a window layer pumping its events, for example). The runner
    // calls update() and should_exit(); run() tears the world down after it returns.
    App& set_runner(std::function<AppExit(App&)> runner);
    AppExit run();

private:
    template <Plugin P>
    void add_plugin(P plugin)
    {
        if (started_)
            fatal(std::string("plugin added after the application started: ") + std::string(type_name<P>()));
        if (!plugins_.insert(type_id<P>()).second)
            fatal(std::string("plugin added twice: ") + std::string(type_name<P>()));
        plugin.build(*this);
    }
    void run_fixed_steps();

    std::unique_ptr<World> world_;
    std::unordered_set<std::size_t> plugins_;
    std::function<AppExit(App&)> runner_;
    bool started_ = false;
    std::uint64_t exit_cursor_ = 0;
    std::optional<AppExit> exit_;
};

} // namespace core
