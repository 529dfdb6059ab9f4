/*
 * Maps key chords and application keys to command ids through one constant table. The chord
 * helpers build the table at compile time. AcceleratorTable exposes the table as a span.
 * CommandForKey scans it in order and returns the command of the first entry whose chord matches
 * the query on the key and on all three modifiers. CommandForAppKey handles the separate
 * application keys with a switch. Nothing here is mutable, so the order of calls never matters.
 */
#include "app/Accelerators.h"

#include "app/Commands.h"

namespace {

using namespace accel;

// Each helper fixes the three modifier flags in KeyChord's field order ctrl, shift, alt; for
// example CtrlShift('L') is {'L', true, true, false}.
constexpr KeyChord Ctrl(uint32_t key) {
    return KeyChord{key, true, false, false};
}
constexpr KeyChord CtrlShift(uint32_t key) {
    return KeyChord{key, true, true, false};
}
constexpr KeyChord Plain(uint32_t key) {
    return KeyChord{key, false, false, false};
}
constexpr KeyChord Shift(uint32_t key) {
    return KeyChord{key, false, true, false};
}
constexpr KeyChord Alt(uint32_t key) {
    return KeyChord{key, false, false, true};
}

// Several commands have two chords, one for the main keyboard and one for the keypad: Ctrl+'1' and
// Ctrl+(kNumpad0 + 1), which is key 0x121, both give CmdZoomActualSize. Fn(4) is kF1 + 3, which is
// 0x104.
constexpr Accelerator kAccelerators[] = {
    {Ctrl('A'), CmdSelectAll},
    {Ctrl('C'), CmdCopySelection},
    {Ctrl(kInsert), CmdCopySelection},
    {Ctrl('D'), CmdProperties},
    {Ctrl('F'), CmdFindFirst},
    {Ctrl('G'), CmdGoToPage},
    {Ctrl('L'), CmdPresentation},
    {CtrlShift('L'), CmdFullScreen},
    {Ctrl('O'), CmdOpen},
    {Ctrl('S'), CmdSaveAs},
    {CtrlShift('S'), CmdSaveBookmarkShortcut},
    {Ctrl('P'), CmdPrint},
    {Ctrl('Q'), CmdExit},
    {Ctrl('W'), CmdClose},
    {Ctrl(Fn(4)), CmdClose},
    {Ctrl('Y'), CmdZoomCustom},
    {Ctrl('0'), CmdZoomFitPage},
    {Ctrl(kNumpad0), CmdZoomFitPage},
    {Ctrl('1'), CmdZoomActualSize},
    {Ctrl(kNumpad0 + 1), CmdZoomActualSize},
    {Ctrl('2'), CmdZoomFitWidth},
    {Ctrl(kNumpad0 + 2), CmdZoomFitWidth},
    {Ctrl('3'), CmdZoomFitContent},
    {Ctrl(kNumpad0 + 3), CmdZoomFitContent},
    {Ctrl('6'), CmdViewSinglePage},
    {Ctrl(kNumpad0 + 6), CmdViewSinglePage},
    {Ctrl('7'), CmdViewFacing},
    {Ctrl(kNumpad0 + 7), CmdViewFacing},
    {Ctrl('8'), CmdViewBook},
    {Ctrl(kNumpad0 + 8), CmdViewBook},
    {Ctrl(kNumpadPlus), CmdZoomIn},
    {Ctrl(kPlusKey), CmdZoomIn},
    {CtrlShift(kNumpadPlus), CmdRotateRight},
    {CtrlShift(kPlusKey), CmdRotateRight},
    {Ctrl(kNumpadMinus), CmdZoomOut},
    {Ctrl(kMinusKey), CmdZoomOut},
    {CtrlShift(kNumpadMinus), CmdRotateLeft},
    {CtrlShift(kMinusKey), CmdRotateLeft},
    {Plain(Fn(2)), CmdRename},
    {Plain(Fn(3)), CmdFindNext},
    {Shift(Fn(3)), CmdFindPrev},
    {Ctrl(Fn(3)), CmdFindNextSel},
    {CtrlShift(Fn(3)), CmdFindPrevSel},
    {Plain(Fn(5)), CmdPresentation},
    {Shift(Fn(11)), CmdPresentation},
    {Plain(Fn(6)), CmdMoveFrameFocus},
    {Plain(Fn(8)), CmdShowToolbar},
    {Plain(Fn(9)), CmdToggleMenubar},
    {Plain(Fn(11)), CmdFullScreen},
    {Plain(Fn(12)), CmdViewBookmarks},
    {Alt(kLeft), CmdGoBack},
    {Alt(kRight), CmdGoForward},
};

}  // namespace

std::span<const Accelerator> AcceleratorTable() {
    return kAccelerators;
}

int CommandForKey(const KeyChord& chord) {
    // The scan is linear, and equality compares all four fields, so Ctrl+Alt+'C' matches no entry
    // even though Ctrl+'C' does.
    for (const Accelerator& a : kAccelerators) {
        if (a.chord == chord) {
            return a.command;
        }
    }
    return CmdNone;
}

int CommandForAppKey(AppCommandKey key) {
    switch (key) {
        case AppCommandKey::BrowserBack: return CmdGoBack;
        case AppCommandKey::BrowserForward: return CmdGoForward;
        case AppCommandKey::Refresh: return CmdRefresh;
        case AppCommandKey::Search: return CmdFindFirst;
        case AppCommandKey::Favorites: return CmdViewBookmarks;
    }
    // Reached only for a value outside the five enumerators, such as one cast from an integer.
    return CmdNone;
}
