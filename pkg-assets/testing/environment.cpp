/*
 * Scoped guards that change an environment variable or the working folder, keep the old value from
 * before the change and put it back when destroyed.
 */
#include "pkg_assets_testing/environment.hpp"

#include "pkg_assets/platform.hpp"

namespace pkg_assets::testing {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name), old_(platform::env_var(name))
{
    platform::set_env_var(name, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env_var(name_, old_); }

ScopedCwd::ScopedCwd(const std::filesystem::path& folder) : old_(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

ScopedCwd::~ScopedCwd()
{
    // Taking an error code keeps a failed restore from throwing out of the destructor.
    std::error_code error;
    std::filesystem::current_path(old_, error);
}

} // namespace pkg_assets::testing
