// Making the program the user's default PDF reader ("-register-for-pdf"),
// through xdg-mime and the desktop file the install rules put in place.
//
// Threading: UI thread, during start-up (a batch mode: it waits for xdg-mime).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The desktop file the install rules put in share/applications.
constexpr const char* kDesktopFileName = "folvanepdf.desktop";

enum class RegisterResult {
    Registered,
    NoPermission,  // the restrictions withhold RegistryAccess
    Portable,      // a portable program must not claim the user's PDF files
    Failed,        // xdg-mime could not be run or reported a failure
};

// Runs a program with these arguments (argv[0] looked up in PATH, no shell)
// and waits for it; its exit status, or -1 when it could not be started.
using ProgramRunner = std::function<int(const std::vector<std::string>& argv)>;
int RunProgramAndWait(const std::vector<std::string>& argv);

// Sets our desktop file as the default application for application/pdf.
RegisterResult RegisterAsDefaultPdfReader(bool portable, const ProgramRunner& run = RunProgramAndWait);

// The message for a result that is not Registered (translated), or "".
std::string RegisterResultMessage(RegisterResult result);
