/*
 * Turns stop signals into state the run can poll. The handler stores the number, raises the count
 * and writes a byte to a pipe that wakes poll(). The target and the pipe are set up before the
 * handlers are installed, and that order must stay.
 */
#include "host/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace vd::host {
namespace {

std::atomic<int>* target = nullptr;
std::atomic<unsigned> count{0};
int wakeRead = -1, wakeWrite = -1;

extern "C" void onStopSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (target) target->store(signalNumber);
    count.fetch_add(1);
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

}  // namespace

void catchStopSignals(std::atomic<int>& signalled) {
    target = &signalled;
    if (wakeRead < 0) {
        int fds[2];
        // Non-blocking, so that a full pipe makes the handler's write fail rather than hang.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
        struct sigaction old{};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action{};
        action.sa_handler = &onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
}

int stopSignalFd() { return wakeRead; }

unsigned stopSignalCount() { return count.load(); }

}  // namespace vd::host
