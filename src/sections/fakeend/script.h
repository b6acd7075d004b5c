// The fake ending's script: commands with their inline argument and text, read in order by the
// interpreter in fakeend.cpp.
#pragma once
#include <array>
#include <cstdint>

namespace vd::sections::fakeend_script {

enum Command : std::uint16_t {
    end,          // the section returns
    clearScreen,  // all four planes, the whole 64 KB
    typeText,     // screen byte offset, text
    waitFrames,   // count of retraces (1 or more)
    handwrite,    // the next picture of the pen path
    commandCount
};

extern const std::array<const char*, commandCount> commandNames;

struct Step {
    Command command;
    std::uint16_t argument;  // typeText: screen offset (80-byte lines); waitFrames: count
    const char* text;        // typeText only, zero-ended
};

constexpr int scriptSteps = 24;
extern const std::array<Step, scriptSteps> script;

}  // namespace vd::sections::fakeend_script
