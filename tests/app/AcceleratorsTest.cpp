// The accelerator table: its size, one command per key chord, and the
// chords that differ only by a modifier or the keypad.
#include <gtest/gtest.h>

#include "app/Accelerators.h"
#include "app/Commands.h"

using namespace accel;

// Every pair of rows is compared once, because j starts past i, so 52 rows make 1326 comparisons.
// A repeated chord is reported with both row indexes.
TEST(AcceleratorsTest, FiftyTwoChordsEachWithOneCommand) {
    std::span<const Accelerator> table = AcceleratorTable();
    EXPECT_EQ(table.size(), 52u);
    for (size_t i = 0; i < table.size(); i++) {
        for (size_t j = i + 1; j < table.size(); j++) {
            EXPECT_FALSE(table[i].chord == table[j].chord) << "rows " << i << " and " << j;
        }
        // Each row's chord must lead back to that row's command through the lookup function.
        EXPECT_EQ(CommandForKey(table[i].chord), table[i].command);
    }
}

TEST(AcceleratorsTest, ModifiersAndKeypadChooseTheCommand) {
    // Each case is a chord, written as key followed by ctrl, shift and alt flags, and the command
    // it must give. CmdNone marks chords left to the canvas.
    struct Case {
        KeyChord chord;
        int command;
    } const cases[] = {
        {{'7', true}, CmdViewFacing},
        {{kNumpad0 + 7, true}, CmdViewFacing},
        {{'7'}, CmdNone},                       // a typed "7" belongs to the canvas
        {{'7', true, false, true}, CmdNone},    // Ctrl+Alt is another chord
        {{kPlusKey, true}, CmdZoomIn},
        {{kPlusKey, true, true}, CmdRotateRight},
        {{kNumpadPlus, true, true}, CmdRotateRight},
        {{kMinusKey, true}, CmdZoomOut},
        {{kNumpadMinus, true, true}, CmdRotateLeft},
        {{'L', true}, CmdPresentation},
        {{'L', true, true}, CmdFullScreen},
        {{Fn(11)}, CmdFullScreen},
        {{Fn(11), false, true}, CmdPresentation},
        {{Fn(3), true, true}, CmdFindPrevSel},
        {{Fn(4), true}, CmdClose},
        {{kInsert, true}, CmdCopySelection},
        {{kLeft, false, false, true}, CmdGoBack},
        {{kLeft}, CmdNone},  // the canvas's own key
        {{'Q', true}, CmdExit},
    };
    // The message prints every flag, so a failing case can be found among rows that share a key.
    for (const Case& c : cases) {
        EXPECT_EQ(CommandForKey(c.chord), c.command) << c.chord.key << " ctrl " << c.chord.ctrl << " shift "
                                                     << c.chord.shift << " alt " << c.chord.alt;
    }
    // Application command keys go through their own lookup but reach the same commands as keyboard
    // chords. Browser Back and Alt+Left both give CmdGoBack.
    EXPECT_EQ(CommandForAppKey(AppCommandKey::BrowserBack), CmdGoBack);
    EXPECT_EQ(CommandForAppKey(AppCommandKey::Favorites), CmdViewBookmarks);
}
