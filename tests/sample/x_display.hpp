#pragma once
// The real program on an Xvfb display of the test's own, for runs that send
// it real X input: the display, the program started on it as a process of the
// test's own, and waiting on its event log.
#include "program_run.hpp"
#include "sample_install.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace havenrun::sample {

// A process of our own, ended by its pid.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// An Xvfb display of our own, whose screen is the file Xvfb_screen0 in `fb`.
struct Display {
    Child server;
    std::string number; // empty when Xvfb did not start
};

inline Display start_display(const std::filesystem::path& fb)
{
    std::filesystem::create_directories(fb);
    Display display;
    int number_pipe[2];
    if (::pipe(number_pipe) != 0)
        return display;
    display.server.pid = fork();
    if (display.server.pid == 0) {
        ::close(number_pipe[0]);
        const std::string fd = std::to_string(number_pipe[1]);
        const std::string dir = fb.string();
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-fbdir", dir.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(121);
    }
    ::close(number_pipe[1]);
    for (char c; display.server.pid > 0 && ::read(number_pipe[0], &c, 1) == 1 && c != '\n';)
        display.number += c;
    ::close(number_pipe[0]);
    return display;
}

// The program started in `folder` on the display with `arguments`, its
// output in `out`; a process of our own until it is ended by its pid.
inline void start_program(Child& child, const std::filesystem::path& folder, const std::string& display,
                   const std::vector<std::string>& arguments, const std::filesystem::path& out)
{
    const std::filesystem::path install = folder / "sample";
    if (!std::filesystem::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    child.pid = fork();
    if (child.pid != 0)
        return;
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::chdir(folder.c_str()) != 0)
        _exit(120);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("BH_ROOT", install.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv{const_cast<char*>(HAVENRUN_BINARY)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(HAVENRUN_BINARY, argv.data());
    _exit(121);
}

// Ends a process of our own by its pid; its exit status.
inline int end_program(Child& child)
{
    int status = -1;
    if (child.pid > 0) {
        ::kill(child.pid, SIGTERM);
        ::waitpid(child.pid, &status, 0);
        child.pid = -1;
    }
    return status;
}

// Polls `path` until `done` holds for its lines, bounded; false when the
// program ended first or the bound passed.
inline bool wait_for_log(const std::filesystem::path& path, const Child& child, auto done)
{
    for (int tries = 0; tries < 600; ++tries) {
        if (done(lines_of(path)))
            return true;
        if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid)
            return false;
        usleep(100 * 1000);
    }
    return false;
}

} // namespace havenrun::sample
