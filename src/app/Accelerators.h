// The keyboard accelerators: which key with which modifiers sends which
// command to the frame, independent of any window toolkit. The UI turns its
// key events into a KeyChord and asks CommandForKey.
//
// Keys the canvas handles itself (arrows, Home, End, Page Up/Down, typed
// characters) are not here; the accelerators are tried before them.
//
// Threading: constant tables; any thread.
#pragma once

#include <cstdint>
#include <span>

// Key codes: 'A'..'Z' and '0'..'9' for the letter and digit keys of the main
// keyboard, and these for the rest.
namespace accel {
constexpr uint32_t kF1 = 0x101;  // kF1 + n - 1 is Fn, up to F12
constexpr uint32_t kInsert = 0x110;
constexpr uint32_t kLeft = 0x111;
constexpr uint32_t kRight = 0x112;
constexpr uint32_t kNumpad0 = 0x120;  // kNumpad0 + n is keypad digit n
constexpr uint32_t kNumpadPlus = 0x12A;
constexpr uint32_t kNumpadMinus = 0x12B;
// The main keyboard's key that types "=" and "+", and the one for "-".
constexpr uint32_t kPlusKey = 0x130;
constexpr uint32_t kMinusKey = 0x131;
constexpr uint32_t Fn(int n) {
    return kF1 + (uint32_t)n - 1;
}
}  // namespace accel

struct KeyChord {
    uint32_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const KeyChord&) const = default;
};

struct Accelerator {
    KeyChord chord;
    int command;
};

// All of them, in the table's order.
std::span<const Accelerator> AcceleratorTable();
// The command of a key chord; 0 when it is no accelerator.
int CommandForKey(const KeyChord& chord);

// The keyboard's application keys (browser back and forward, refresh,
// search, favorites) turned into commands.
enum class AppCommandKey { BrowserBack, BrowserForward, Refresh, Search, Favorites };
int CommandForAppKey(AppCommandKey key);
