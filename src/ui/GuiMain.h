// The windows and the event loop, entered from main() once the batch modes
// and the instance decision are done. Built into a module of its own that
// main() loads only then, so that batch modes load no Qt library.
#pragma once

#include "app/InstanceChannel.h"
#include "app/Startup.h"

// Takes over `server` (may be null) and returns the process's exit code.
using GuiEntry = int (*)(int argc, char** argv, StartupOptions& opts, InstanceServer* server);
inline constexpr const char* kGuiEntryName = "FolvaneRunWindows";

extern "C" int FolvaneRunWindows(int argc, char** argv, StartupOptions& opts, InstanceServer* server);

// A warning message box (title and text in UTF-8) for batch modes that run
// before any window, when a display exists.
using GuiMessageBoxEntry = void (*)(const char* title, const char* text);
inline constexpr const char* kGuiMessageBoxName = "FolvaneShowMessageBox";

extern "C" void FolvaneShowMessageBox(const char* title, const char* text);
