/*
 * Builds the world with its standard schedules, steps it frame by frame and reduces the exit
 * messages to one result. The constructor sets up the clocks and the AppExit store that the frames
 * rely on. Without a custom runner, run() alternates should_exit() and update(), and exit_ keeps
 * the answer between calls.
 */
#include "core/app.hpp"

#include <fmt/format.h>

namespace core {

std::string to_string(AppExit exit)
{
    return exit.is_success() ? std::string("Success") : fmt::format("Error({})", exit.code);
}

App::App() : world_(std::make_unique<World>())
{
    init_time(*world_);
    world_->add_message<AppExit>();
    for (ScheduleLabel label : {Startup, PostStartup, First, PreUpdate, FixedUpdate, Update, PostUpdate, Last})
        add_schedule(label);
    add_systems(PostUpdate, systems(propagate_transforms).in_set(TransformSystems::Propagate));
}

App::~App() = default;

App& App::add_schedule(ScheduleLabel label)
{
    world_->schedules().get_or_create(label.name);
    return *this;
}

App& App::add_systems(ScheduleLabel label, SystemConfigs systems)
{
    world_->schedules().get_or_create(label.name).add_systems(std::move(systems));
    return *this;
}

App& App::configure_sets(ScheduleLabel label, SetConfigs sets)
{
    world_->schedules().get_or_create(label.name).configure_sets(std::move(sets));
    return *this;
}

void App::update()
{
    World& world = *world_;
    if (!started_) {
        // Set before the startup schedules run, so a plugin added from inside them already counts
        // as too late.
        started_ = true;
        world.run_schedule(Startup);
        world.run_schedule(PostStartup);
    }
    world.update_message_stores();
    update_time(world);
    world.run_schedule(First);
    world.run_schedule(PreUpdate);
    run_fixed_steps();
    world.run_schedule(Update);
    world.run_schedule(PostUpdate);
    world.run_schedule(Last);
    FrameCount& frames = world.resource_mut<FrameCount>();
    frames.value = frames.value + 1; // unsigned: wraps at 2^32
}

void App::run_fixed_steps()
{
    World& world = *world_;
    const Time<Virtual>& virt = world.resource<Time<Virtual>>();
    world.resource_mut<Time<Fixed>>().accumulate(virt.delta());
    while (world.resource_mut<Time<Fixed>>().expend()) {
        // The plain Time<> shows the fixed clock while FixedUpdate runs; the copy after the loop
        // puts the virtual clock back for Update, even when no step was due.
        world.resource_mut<Time<>>().copy_clock_from(world.resource<Time<Fixed>>());
        world.run_schedule(FixedUpdate);
    }
    world.resource_mut<Time<>>().copy_clock_from(world.resource<Time<Virtual>>());
}

std::optional<AppExit> App::should_exit()
{
    const Messages<AppExit>* store = world_->messages<AppExit>();
    if (!store)
        return exit_;
    // The cursor lets each request count once. A later one replaces the kept exit only when it
    // turns success into an error: Success, Error(3), Error(5) ends as Error(3).
    for (const AppExit& request : store->since(exit_cursor_)) {
        if (!exit_ || (exit_->is_success() && !request.is_success()))
            exit_ = request;
    }
    exit_cursor_ = store->total();
    return exit_;
}

App& App::set_runner(std::function<AppExit(App&)> runner)
{
    runner_ = std::move(runner);
    return *this;
}

AppExit App::run()
{
    AppExit result;
    if (runner_) {
        result = runner_(*this);
    } else {
        // An exit already requested here means that no frame runs.
        std::optional<AppExit> exit = should_exit();
        while (!exit) {
            update();
            exit = should_exit();
        }
        result = *exit;
    }
    world_->clear_all();
    return result;
}

} // namespace core
