#pragma once
// Starting a thread without the exception: std::thread throws when the system
// will not give one more (a limit on the address space, on processes), and a
// thrown start must never end the program. Pools run with the threads they
// got; a lone helper thread's work runs on its caller instead.
#include <expected>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace core {

// The running thread, or the system's reason it could not start.
template <typename Body>
std::expected<std::thread, std::string> start_thread(Body&& body)
{
    try {
        return std::thread(std::forward<Body>(body));
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    }
}

} // namespace core
