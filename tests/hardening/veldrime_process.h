// The veldrime executable run as a user runs it, in a child process: its exit status and what
// it wrote to stderr, for the tests of the whole program's faults and endings.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vd::testing {

struct Outcome {
    int exitCode = -1;      // the exit status, or 128 + signal for a program killed by one
    bool timedOut = false;  // killed at the deadline
    std::string err;        // what it wrote to stderr
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs veldrime with `args`, standard input and output on /dev/null. `env` (NAME=value) is put
// on top of the test's own environment; `child` runs in the child before exec (limits, signal
// dispositions); `parent` once the child has started, with its pid (to signal it). Past a
// `deadline` the child is killed and the outcome says it timed out.
inline Outcome runVeldrime(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                           const std::function<void()>& child = {}, const std::function<void(pid_t)>& parent = {},
                           std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
    const std::string errPath = ::testing::TempDir() + "veldrime-run-" + std::to_string(getpid()) + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (child) child();
        std::vector<char*> argv{const_cast<char*>(VD_VELDRIME_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VD_VELDRIME_EXE, argv.data());
        _exit(127);
    }
    Outcome o;
    if (pid < 0) return o;
    if (parent) parent(pid);
    int status = 0;
    if (deadline) {
        const auto start = std::chrono::steady_clock::now();
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start > *deadline) {
                o.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        waitpid(pid, &status, 0);
    }
    if (!o.timedOut) o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = slurp(errPath);
    std::remove(errPath.c_str());
    return o;
}

}  // namespace vd::testing
