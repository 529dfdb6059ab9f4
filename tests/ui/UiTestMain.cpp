// Widget tests need one QApplication; the offscreen platform needs no display.
// The settings live in a fresh folder so runs never see each other's state.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TestSupport.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "ui/StallWatch.h"
#include "ui/UiStartup.h"

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM") || !*getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::string dir = testsupport::MakeTempDir();
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    SetCommandLineDataFolder(dir);
    // As without a restrictions file: everything permitted.
    policy::SetCurrentPolicies(policy::ReadRestrictionsFile(dir + "/none.ini", false));
    LoadSettings();
    // The program's own application class, watch off unless a test turns it on.
    StallWatchingApplication app(argc, argv);
    app.SetThreshold(0);
    InstallQtUiPoster();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
