// A run of its own on the calling thread: a function on a stack of its own, which the thread
// resumes and which hands the thread back where it would otherwise wait. The live window runs the
// PC so, in the sound device's callback: the PC makes each block's sound as the device asks for
// it, where a thread of its own would be woken for every block. One thread at a time may resume
// it (the caller serialises them).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace vd::host {

class Fiber {
public:
    // The stack is reserved, not committed: pages are used as the run reaches them.
    explicit Fiber(std::function<void()> body, std::size_t stackBytes = 8u << 20);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the body from where it last yielded (at first from its start) until it yields again or
    // returns. Not from within the body; nothing once it has finished.
    void resume();
    // From within the body: back to the resume that ran it.
    void yield();
    bool finished() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vd::host
