/*
 * Tests two start-up decisions. ChooseInstanceLookup uses the parsed options and the settings to
 * decide whether to look for a running instance. PlanSession merges the one-time reopen list into
 * the options and chooses between restoring the last session and showing the start page.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

namespace {

StartupOptions Parse(const std::string& cmdLine) {
    return ParseCommandLine("folvanepdf " + cmdLine);
}

TEST(StartupTest, InstanceLookup) {
    struct Case {
        const char* cmdLine;
        bool reuseSetting, useTabs;
        InstanceLookup expected;
    } cases[] = {
        {"a.pdf", false, true, InstanceLookup::Find},
        {"a.pdf", true, false, InstanceLookup::Find},
        {"a.pdf", false, false, InstanceLookup::None},
        {"-reuse-instance a.pdf", false, false, InstanceLookup::ConnectOnly},
        {"-print-dialog a.pdf", true, true, InstanceLookup::None},
        {"-stress-test /tmp", true, true, InstanceLookup::None},
    };
    // Either ReuseInstance or UseTabs gives Find, and -reuse-instance alone gives ConnectOnly.
    // -print-dialog and -stress-test give None even with both settings on.
    for (const Case& c : cases) {
        auto s = NewAppSettings();
        s->ReuseInstance = c.reuseSetting;
        s->UseTabs = c.useTabs;
        EXPECT_EQ(ChooseInstanceLookup(Parse(c.cmdLine), *s), c.expected) << c.cmdLine;
    }
}

TEST(StartupTest, ReopenOnceSessionDataRestoresEvenWhenRestoreIsOff) {
    auto s = NewAppSettings();
    s->RestoreSession = false;
    s->SessionData.push_back(NewSessionWindow());
    // Case and white space do not matter.
    s->ReopenOnce = {" Session Data\t"};
    StartupOptions o = Parse("");
    SessionPlan plan = PlanSession(o, *s);
    EXPECT_TRUE(plan.restore);
    // PlanSession empties ReopenOnce, so a one-time entry is used only once.
    EXPECT_TRUE(s->ReopenOnce.empty());
    EXPECT_TRUE(o.filesToOpen.empty());
    EXPECT_FALSE(plan.showStartPage);
}

TEST(StartupTest, ReopenOnceFilesJoinTheCommandLineFromTheEnd) {
    auto s = NewAppSettings();
    s->ReopenOnce = {"/x.pdf", "/y.pdf"};
    StartupOptions o = Parse("/a.pdf");
    SessionPlan plan = PlanSession(o, *s);
    EXPECT_FALSE(plan.restore);  // no session to restore
    // The stored entries follow the command-line file in reverse order: /y.pdf comes before
    // /x.pdf.
    EXPECT_EQ(o.filesToOpen, (std::vector<std::string>{"/a.pdf", "/y.pdf", "/x.pdf"}));
    EXPECT_TRUE(s->ReopenOnce.empty());
}

TEST(StartupTest, RestoreAndStartPage) {
    auto s = NewAppSettings();
    s->RestoreSession = true;
    StartupOptions none = Parse("");
    // Nothing to restore: the start page shows.
    SessionPlan plan = PlanSession(none, *s);
    EXPECT_FALSE(plan.restore);
    // Without a session, whether the start page shows depends on both remembering opened files and
    // the ShowStartPage setting.
    EXPECT_EQ(plan.showStartPage, s->RememberOpenedFiles && s->ShowStartPage);

    s->SessionData.push_back(NewSessionWindow());
    plan = PlanSession(none, *s);
    EXPECT_TRUE(plan.restore);
    EXPECT_FALSE(plan.showStartPage);

    s->RestoreSession = false;
    StartupOptions one = Parse("/a.pdf");
    plan = PlanSession(one, *s);
    EXPECT_FALSE(plan.restore);
    // A file on the command line hides the start page.
    EXPECT_FALSE(plan.showStartPage);
}

}  // namespace
