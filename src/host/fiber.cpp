#include "host/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

// AddressSanitizer keeps a shadow of each stack: it is told of every switch between them.
#if defined(__SANITIZE_ADDRESS__)
#define VD_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VD_FIBER_ASAN 1
#endif
#endif
#ifdef VD_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace vd::host {

struct Fiber::State {
    std::function<void()> body;
    ucontext_t caller{}, own{};
    void* mapping = nullptr;
    std::size_t mappingBytes = 0;
    void* stack = nullptr;  // the usable part, above the guard page
    std::size_t stackBytes = 0;
    bool started = false, running = false, finished = false;
    std::exception_ptr failure;
    // The caller's stack as the sanitizer knows it, and the fake stack of the side switched from.
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;

    void switchToOwn() {
#ifdef VD_FIBER_ASAN
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, stack, stackBytes);
        swapcontext(&caller, &own);
        __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
        swapcontext(&caller, &own);
#endif
    }
    void switchToCaller(bool last) {
#ifdef VD_FIBER_ASAN
        void* fake = nullptr;
        // The last switch away: the run's fake stack goes with it.
        __sanitizer_start_switch_fiber(last ? nullptr : &fake, callerBottom, callerSize);
        swapcontext(&own, &caller);
        __sanitizer_finish_switch_fiber(fake, &callerBottom, &callerSize);
#else
        (void)last;
        swapcontext(&own, &caller);
#endif
    }
};

namespace {

thread_local Fiber::State* starting = nullptr;

void entry() {
    Fiber::State& s = *starting;
#ifdef VD_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &s.callerBottom, &s.callerSize);
#endif
    try {
        s.body();
    } catch (...) {
        s.failure = std::current_exception();  // rethrown by resume, on the caller's stack
    }
    s.finished = true;
    s.running = false;
    s.switchToCaller(true);
    std::abort();  // never resumed again
}

}  // namespace

Fiber::Fiber(std::function<void()> body, std::size_t stackBytes) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.body = std::move(body);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    s.stackBytes = (stackBytes + page - 1) / page * page;
    s.mappingBytes = s.stackBytes + page;
    s.mapping = mmap(nullptr, s.mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (s.mapping == MAP_FAILED) throw std::bad_alloc();
    // A run that overflows its stack stops at the guard page below it, not in another's memory.
    mprotect(s.mapping, page, PROT_NONE);
    s.stack = static_cast<char*>(s.mapping) + page;
    if (getcontext(&s.own) != 0) {
        munmap(s.mapping, s.mappingBytes);
        throw std::runtime_error("getcontext failed");
    }
    s.own.uc_stack.ss_sp = s.stack;
    s.own.uc_stack.ss_size = s.stackBytes;
    s.own.uc_link = nullptr;
    makecontext(&s.own, &entry, 0);
}

Fiber::~Fiber() {
    // A run left part way keeps what its stack holds (nothing of it is destroyed); the live host
    // always runs its body to the end.
    munmap(state_->mapping, state_->mappingBytes);
}

void Fiber::resume() {
    State& s = *state_;
    if (s.finished || s.running) return;
    s.running = true;
    if (!s.started) {
        s.started = true;
        starting = &s;
    }
    s.switchToOwn();
    if (s.failure) {
        std::exception_ptr failure = s.failure;
        s.failure = nullptr;
        std::rethrow_exception(failure);
    }
}

void Fiber::yield() {
    State& s = *state_;
    if (!s.running) return;
    s.running = false;
    s.switchToCaller(false);
    s.running = true;
}

bool Fiber::finished() const { return state_->finished; }

}  // namespace vd::host
