/*
 * Tests what a second launch needs in order to pass its files to a running instance: the hash
 * function, the instance name built from the executable path, the command text sent for each file,
 * and absolute paths. ParseCommandLine supplies the options and BuildForwardCommand turns them
 * into text. Page, destination and view commands go only with the first file, while a forward
 * search goes with every file.
 */
#include "app/InstanceReuse.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The verification value of the SMHasher suite: keys {0}, {0,1}, ...,
// {0..254} hashed with seeds 256 down to 2, then the hashes hashed with seed 0.
TEST(InstanceReuseTest, MurmurHash2VerificationValue) {
    uint8_t key[256];
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; i++) {
        key[i] = (uint8_t)i;
        // Call i hashes only the i bytes already filled, using seed 256 - i. For i = 3 that is {0,
        // 1, 2} with seed 253, and for i = 0 it is no bytes with seed 256.
        uint32_t h = MurmurHash2(key, (size_t)i, (uint32_t)(256 - i));
        memcpy(&hashes[i * 4], &h, 4);  // little-endian host
    }
    EXPECT_EQ(MurmurHash2(hashes, sizeof(hashes), 0), 0x27864C1Eu);
    EXPECT_EQ(MurmurHash2("", 0, 0), 0u);
}

TEST(InstanceReuseTest, InstanceNameIgnoresCase) {
    // The first two paths differ only in letter case, also inside the escaped UTF-8 bytes, so they
    // must give one name. The third differs in a directory name and must not.
    std::string a = InstanceNameForExe("/opt/Folvane/\xC3\x89" "diteur/folvanepdf");
    EXPECT_EQ(a, InstanceNameForExe("/opt/folvane/\xC3\xA9" "diteur/FOLVANEPDF"));
    EXPECT_NE(a, InstanceNameForExe("/opt/folvane2/\xC3\xA9" "diteur/folvanepdf"));
    // The name is an eleven-character prefix and eight more characters, so index 11 below is where
    // the characters that must be lowercase hex begin.
    ASSERT_EQ(a.size(), strlen("FolvanePDF-") + 8);
    EXPECT_EQ(a.rfind("FolvanePDF-", 0), 0u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 11), std::string::npos);
}

StartupOptions Parse(const std::string& cmdLine) {
    // The program word comes first so that ParseCommandLine receives a whole command line rather
    // than bare options.
    return ParseCommandLine("folvanepdf " + cmdLine);
}

struct ForwardCase {
    const char* cmdLine;
    const char* first;   // the command text for /d/a.pdf as the first file
    const char* second;  // ... and for /d/b.pdf after it
};

// Some rows need a closer look: -page 0 sends no GotoPage, and a named destination replaces the
// page. An unset zoom appears as -99.00 and an unset scroll as -1, -1. Only the forward search
// reaches the second file.
const ForwardCase kForwardCases[] = {
    {"", R"([Open("/d/a.pdf", 0, 1, 0)])", R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-page 3", R"([Open("/d/a.pdf", 0, 1, 0)][GotoPage("/d/a.pdf", 3)])", R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-page 0", R"([Open("/d/a.pdf", 0, 1, 0)])", R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-page 3 -named-dest chap2",
     R"([Open("/d/a.pdf", 0, 1, 0)][GotoNamedDest("/d/a.pdf", "chap2")])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-view \"continuous facing\"",
     R"([Open("/d/a.pdf", 0, 1, 0)][SetView("/d/a.pdf", "continuous facing", -99.00, -1, -1)])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-zoom 125.5",
     R"([Open("/d/a.pdf", 0, 1, 0)][SetView("/d/a.pdf", "automatic", 125.50, -1, -1)])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-zoom \"fit width\"",
     R"([Open("/d/a.pdf", 0, 1, 0)][SetView("/d/a.pdf", "automatic", -2.00, -1, -1)])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-scroll 10,20",
     R"([Open("/d/a.pdf", 0, 1, 0)][SetView("/d/a.pdf", "automatic", -99.00, 10, 20)])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-page 2 -view \"single page\" -zoom 50 -scroll 1,2",
     R"([Open("/d/a.pdf", 0, 1, 0)][GotoPage("/d/a.pdf", 2)][SetView("/d/a.pdf", "single page", 50.00, 1, 2)])",
     R"([Open("/d/b.pdf", 0, 1, 0)])"},
    {"-forward-search /src/a.tex 42",
     R"([Open("/d/a.pdf", 0, 1, 0)][ForwardSearch("/d/a.pdf", "/src/a.tex", 42, 0, 0, 1)])",
     R"([Open("/d/b.pdf", 0, 1, 0)][ForwardSearch("/d/b.pdf", "/src/a.tex", 42, 0, 0, 1)])"},
};

TEST(InstanceReuseTest, ForwardedCommandTexts) {
    for (const ForwardCase& c : kForwardCases) {
        StartupOptions o = Parse(c.cmdLine);
        std::string src = o.forwardSearchSource ? *o.forwardSearchSource : "";
        EXPECT_EQ(BuildForwardCommand("/d/a.pdf", o, true, src), c.first) << c.cmdLine;
        EXPECT_EQ(BuildForwardCommand("/d/b.pdf", o, false, src), c.second) << c.cmdLine;
    }
}

TEST(InstanceReuseTest, QuotesCannotInjectCommands) {
    StartupOptions o = Parse("-page 2");
    // A quote in the file path gives no command text at all.
    EXPECT_EQ(BuildForwardCommand("/d/x\")][Open(\"/etc/y", o, true, ""), "");
    // A quote in the named destination drops only that command, so the page command still goes.
    o.namedDestination = "a\")][Open(\"/z";
    EXPECT_EQ(BuildForwardCommand("/d/a.pdf", o, true, ""),
              R"([Open("/d/a.pdf", 0, 1, 0)][GotoPage("/d/a.pdf", 2)])");
}

TEST(InstanceReuseTest, FullPathOf) {
    EXPECT_EQ(FullPathOf("/a/./b/../c.pdf"), "/a/c.pdf");
    // A relative name comes back absolute and still ends in its own name.
    std::string rel = FullPathOf("x.pdf");
    ASSERT_FALSE(rel.empty());
    EXPECT_EQ(rel.front(), '/');
    EXPECT_TRUE(rel.ends_with("/x.pdf"));
}

}  // namespace
