// The decisions of start-up that need no window: whether to look for a
// running instance, what to hand it, and whether to restore the
// last session. The Qt side (src/ui/UiStartup.h) acts on them.
//
// Threading: UI thread, during start-up.
#pragma once

#include <functional>
#include <string>

#include "app/CommandLine.h"
#include "app/Settings.h"

class InstanceConnection;

// Exit codes: the batch modes that end at once ("-bench", "-register-for-pdf")
// and a start that handed its files to a running instance both exit with 1;
// a missing plugin host too. Opening files counts failures from 1 up.
constexpr int kExitImmediately = 1;
constexpr int kExitForwarded = 1;
constexpr int kExitNoPluginHost = 1;

enum class InstanceLookup {
    None,        // run as a new instance, not findable by others
    Find,        // the usual search: become the first instance or find it
    ConnectOnly, // "-reuse-instance": hand over to whoever listens
};
InstanceLookup ChooseInstanceLookup(const StartupOptions& opts, const AppSettings& settings);

// Sends one file's commands; false when the instance did not take them.
bool ForwardToInstance(InstanceConnection& conn, const std::string& file, const StartupOptions& opts,
                       bool isFirstFile);
// Every file, the first with the navigation; with no files, asks the
// instance to come to the front. Returns the files the command language
// cannot name (a double quote in the path): this process opens those itself
// rather than losing them.
std::vector<std::string> ForwardAllToInstance(InstanceConnection& conn, const StartupOptions& opts);

struct SessionPlan {
    bool restore = false;
    bool showStartPage = false;
};
// Whether this start restores the last session (PlanSession's decision,
// without changing anything).
bool WillRestoreSession(const AppSettings& settings);
// Decides on restoring the session and moves ReopenOnce's entries to the
// files to open (clearing ReopenOnce).
SessionPlan PlanSession(StartupOptions& opts, AppSettings& settings);
