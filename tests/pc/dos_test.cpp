// The command interpreter's return after a program: where the prompt goes, which key it takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/bios.h"
#include "pc/pc.h"

namespace vd::pc {
namespace {

std::string rowStart(const Pc& pc, int row, std::size_t length) { return textLineUtf8(pc, row).substr(0, length); }

TEST(CommandPrompt, GoesBelowALeftCursorDropsTypedAheadKeysAndWaitsForTheNext) {
    for (const bool cursorAtLineStart : {false, true}) {
        SCOPED_TRACE(cursorAtLineStart ? "cursor at a line's start" : "cursor after text");
        auto pc = std::make_unique<Pc>();
        powerOn(*pc, {});
        bios::setMode(*pc, 0x03);
        for (const char c : std::string(cursorAtLineStart ? "bye\r\n" : "bye")) bios::teletype(*pc, static_cast<std::uint8_t>(c));
        // A key typed while the program ran, already in the BIOS buffer; then the one the
        // prompt is to take.
        queueKey(*pc, pc->now + 1000, 0x1C);
        queueKey(*pc, pc->now + 2000, 0x9C);
        spend(*pc, 1'000'000);
        ASSERT_NE(biosDataRead16(*pc, bda::keyboardHead), biosDataRead16(*pc, bda::keyboardTail));
        queueKey(*pc, pc->now + unitsFromMilliseconds(50), 0x39);

        EXPECT_EQ(runProgram(*pc, &dos::commandPrompt, nullptr), 0);
        EXPECT_EQ(rowStart(*pc, 0, 4), "bye ");
        EXPECT_EQ(rowStart(*pc, 1, 5), "C:\\> ");
        EXPECT_EQ(biosDataRead8(*pc, bda::cursorPosition), 4) << "the cursor stays after the prompt";
        EXPECT_EQ(biosDataRead16(*pc, bda::keyboardHead), biosDataRead16(*pc, bda::keyboardTail))
            << "the key after the prompt is the one taken";
        EXPECT_THROW(bios::readKey(*pc), RunError) << "no key is left";
    }
}

}  // namespace
}  // namespace vd::pc
