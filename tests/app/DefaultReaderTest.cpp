/*
 * Checks registering the program as the default PDF reader. RegisterAsDefaultPdfReader takes a
 * portable flag and a callback that runs a command line and returns its exit code; the current
 * policies and the portable flag decide whether xdg-mime is run at all, and its exit code decides
 * between Registered and Failed. RunProgramAndWait is checked against real programs.
 */
#include "app/DefaultReader.h"

#include <gtest/gtest.h>

#include "app/Policy.h"

namespace {

using namespace policy;

class DefaultReaderTest : public ::testing::Test {
  protected:
    // A restrictions file that does not exist resets the policies, so no test inherits the
    // restrictions set by another.
    void TearDown() override { SetCurrentPolicies(ReadRestrictionsFile("/nonexistent", false)); }
};

TEST_F(DefaultReaderTest, PermissionPortableModeAndXdgMimeResult) {
    struct Case {
        const char* restrictions;  // nullptr: no restrictions file
        bool portable;
        int xdgMimeExit;
        RegisterResult want;
        bool runs;
    } cases[] = {
        {nullptr, false, 0, RegisterResult::Registered, true},
        {nullptr, false, 3, RegisterResult::Failed, true},
        {nullptr, false, -1, RegisterResult::Failed, true},  // not installed
        {nullptr, true, 0, RegisterResult::Portable, false},
        {"[Policies]\nDiskAccess = 1\n", false, 0, RegisterResult::NoPermission, false},
        {"[Policies]\nRegistryAccess = 1\n", false, 0, RegisterResult::Registered, true},
    };
    for (const Case& c : cases) {
        SetCurrentPolicies(c.restrictions ? PoliciesFromText(c.restrictions)
                                          : ReadRestrictionsFile("/nonexistent", false));
        std::vector<std::vector<std::string>> calls;
        // The callback records each command line instead of running it, and returns the exit code
        // of the case.
        RegisterResult r = RegisterAsDefaultPdfReader(c.portable, [&](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return c.xdgMimeExit;
        });
        SCOPED_TRACE(testing::Message() << (c.restrictions ? c.restrictions : "(none)") << " portable="
                                        << c.portable << " exit=" << c.xdgMimeExit);
        EXPECT_EQ(r, c.want);
        if (c.runs) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-mime", "default", "folvanepdf.desktop",
                                                          "application/pdf"}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        // Only Registered comes with an empty message; every other result explains itself.
        EXPECT_EQ(RegisterResultMessage(r).empty(), r == RegisterResult::Registered);
    }
}

TEST_F(DefaultReaderTest, RunProgramAndWaitReportsExitStatus) {
    // The exit status of the program is returned; a program that cannot be started, or an empty
    // argument list, gives -1.
    EXPECT_EQ(RunProgramAndWait({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(RunProgramAndWait({"true"}), 0);
    EXPECT_EQ(RunProgramAndWait({"folvane-no-such-program"}), -1);
    EXPECT_EQ(RunProgramAndWait({}), -1);
}

}  // namespace
