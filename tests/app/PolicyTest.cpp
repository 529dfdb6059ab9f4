/*
 * Checks how the restrictions file and the "-restrict" switch become permission flags plus
 * protocol and file-type lists, and how those lists decide whether a URL or file reaches the
 * external opener. The current policies are process-wide state read by HasPermission and the open
 * calls, so every test that sets them restores Policies{} afterwards. The fixture swaps in a
 * recording launcher and a suffix-based MIME lookup, so nothing is really started.
 */
#include "app/ExternalOpen.h"
#include "app/Policy.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace policy;

namespace {

using List = std::vector<std::string>;

// One row: the text written as the restrictions file, the switch, and the flags and lists expected
// back.
struct PolicyCase {
    const char* name;
    const char* file;  // null: there is no restrictions file
    bool restrict;     // the "-restrict" switch
    uint32_t flags;
    List protocols;
    List fileTypes;
};

// Worked readings: "12abc" counts as 12 and "-1" as nonzero, so both grant, but "0x20" reads only
// its leading 0 and grants nothing. List items split at ';', ',' and spaces, lose empty pieces and
// the colon after "https", and are lowercased. Lists stay empty without DiskAccess.
const PolicyCase kPolicyCases[] = {
    {"NoFile", nullptr, false, kAllPermissions, {"http", "https", "mailto"}, {"audio", "video", "webpage"}},
    {"RestrictSwitch", nullptr, true, kRestrictedMarker, {}, {}},
    {"RestrictSwitchIgnoresFile", "[Policies]\nDiskAccess = 1\n", true, kRestrictedMarker, {}, {}},
    {"DiskAccessOnly", "[Policies]\nDiskAccess = 1\n", false, kRestrictedMarker | kDiskAccess, {}, {}},
    {"EmptyFile", "", false, kRestrictedMarker, {}, {}},
    {"Garbage", "\x01\x02 not ] an [ ini", false, kRestrictedMarker, {}, {}},
    {"AllSeven",
     "[Policies]\nInternetAccess = 1\nDiskAccess = 1\nSavePreferences = 1\nRegistryAccess = 1\n"
     "PrinterAccess = 1\nCopySelection = 1\nFullscreenAccess = 1\n",
     false, kRestrictedMarker | 0x7f, {}, {}},
    {"LeadingDigitsRead", "[Policies]\nPrinterAccess = 12abc\nCopySelection = 0x20\nDiskAccess = -1\n",
     false, kRestrictedMarker | kPrinterAccess | kDiskAccess, {}, {}},
    {"ListsSplitAndLowered",
     "[Policies]\nDiskAccess = 1\nLinkProtocols = HTTP;https: news,,ftp\nSafeFileTypes = Audio video\n",
     false, kRestrictedMarker | kDiskAccess, {"http", "https", "news", "ftp"}, {"audio", "video"}},
    {"ListsNeedDiskAccess", "[Policies]\nCopySelection = 1\nLinkProtocols = http\nSafeFileTypes = *\n",
     false, kRestrictedMarker | kCopySelection, {}, {}},
    {"OtherSectionIgnored", "[Other]\nDiskAccess = 1\n", false, kRestrictedMarker, {}, {}},
};

// A fresh directory per row keeps one row's file from being read by a later row that expects none.
TEST(PolicyTest, RestrictionsFileCases) {
    for (const PolicyCase& c : kPolicyCases) {
        std::string dir = testsupport::MakeTempDir();
        std::string ini = dir + "/" + kRestrictionsFileName;
        if (c.file) {
            ASSERT_TRUE(testsupport::WriteFile(ini, c.file));
        }
        Policies p = ReadRestrictionsFile(ini, c.restrict);
        EXPECT_EQ(p.flags, c.flags) << c.name;
        EXPECT_EQ(p.linkProtocols, c.protocols) << c.name;
        EXPECT_EQ(p.safeFileTypes, c.fileTypes) << c.name;
    }
}

// A directory where the file should be counts as no file, unlike the EmptyFile row, which grants
// only the marker.
TEST(PolicyTest, FolderInPlaceOfFileGrantsEverything) {
    std::string dir = testsupport::MakeTempDir();
    std::string ini = dir + "/" + kRestrictionsFileName;
    ASSERT_EQ(mkdir(ini.c_str(), 0700), 0);
    EXPECT_EQ(ReadRestrictionsFile(ini, false).flags, kAllPermissions);
}

// Narrowing only clears bits: FullscreenAccess was never granted and stays off, while DiskAccess
// and the marker survive.
TEST(PolicyTest, RestrictingOnlyTakesAway) {
    SetCurrentPolicies(PoliciesFromText("[Policies]\nDiskAccess = 1\nSavePreferences = 1\n"));
    EXPECT_TRUE(HasPermission(kDiskAccess | kSavePreferences));
    RestrictPermissions(kSavePreferences | kFullscreenAccess);
    EXPECT_TRUE(HasPermission(kDiskAccess));
    EXPECT_FALSE(HasPermission(kSavePreferences));
    EXPECT_TRUE(HasPermission(kRestrictedMarker));
    SetCurrentPolicies(Policies{});
}

// Records the programs that would have been started.
class ExternalOpenTest : public testing::Test {
  protected:
    void SetUp() override {
        // The launcher records argv and reports success, so a false result means the call was
        // refused before launching.
        SetExternalLauncher([this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        });
        // Only these three suffixes, matched case-sensitively, get a type; any other path gets an
        // empty string.
        SetMimeTypeQuery([](const std::string& path) -> std::string {
            if (path.ends_with(".mp3")) return "audio/mpeg";
            if (path.ends_with(".mkv")) return "video/x-matroska";
            if (path.ends_with(".exe")) return "application/x-msdownload";
            return "";
        });
    }
    // Clears both hooks and the policies so no later test inherits these fakes.
    void TearDown() override {
        SetExternalLauncher(nullptr);
        SetMimeTypeQuery(nullptr);
        SetCurrentPolicies(Policies{});
    }
    void UsePolicies(const char* file, bool restrict = false) {
        std::string dir = testsupport::MakeTempDir();
        std::string ini = dir + "/" + kRestrictionsFileName;
        // A null file leaves the path absent; a failed write goes unchecked.
        if (file) testsupport::WriteFile(ini, file);
        SetCurrentPolicies(ReadRestrictionsFile(ini, restrict));
    }
    std::vector<std::vector<std::string>> started;
};

// The default protocols are http, https and mailto. Upper-case MAILTO matches, ftp and file do
// not, and a bare word with no scheme is refused, which leaves two launches.
TEST_F(ExternalOpenTest, UrlsWithoutRestrictionsFile) {
    UsePolicies(nullptr);
    EXPECT_TRUE(OpenUrlExternally("MAILTO:someone@example.com"));
    EXPECT_TRUE(OpenUrlExternally("https://example.com/a b;$(rm -rf ~)"));
    EXPECT_FALSE(OpenUrlExternally("ftp://example.com/file"));
    EXPECT_FALSE(OpenUrlExternally("file:///etc/passwd"));
    EXPECT_FALSE(OpenUrlExternally("http"));  // no scheme at all
    ASSERT_EQ(started.size(), 2u);
    // One argument each, as given: nothing is interpreted by a shell.
    EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "MAILTO:someone@example.com"}));
    EXPECT_EQ(started[1], (std::vector<std::string>{"xdg-open", "https://example.com/a b;$(rm -rf ~)"}));
}

// DiskAccess alone leaves both lists empty, so no URL or file passes.
TEST_F(ExternalOpenTest, DiskAccessAloneOpensNoLinks) {
    UsePolicies("[Policies]\nDiskAccess = 1\n");
    EXPECT_FALSE(OpenUrlExternally("http://example.com"));
    EXPECT_FALSE(OpenFileExternally("/music/a.mp3"));
    EXPECT_TRUE(started.empty());
}

TEST_F(ExternalOpenTest, RestrictOpensNothing) {
    UsePolicies(nullptr, true);
    EXPECT_FALSE(OpenUrlExternally("http://example.com"));
    EXPECT_FALSE(OpenFileExternally("/music/a.mp3"));
    EXPECT_FALSE(HasPermission(kSavePreferences));
    EXPECT_FALSE(HasPermission(kPrinterAccess));
    EXPECT_FALSE(HasPermission(kCopySelection));
    EXPECT_FALSE(HasPermission(kFullscreenAccess));
    EXPECT_TRUE(started.empty());
}

// page.HTML opens even though the fake query gives it no type. The .exe's application type and the
// unknown suffix map to no allowed type.
TEST_F(ExternalOpenTest, FilesByPerceivedType) {
    UsePolicies(nullptr);
    EXPECT_TRUE(OpenFileExternally("/music/a.mp3"));
    EXPECT_TRUE(OpenFileExternally("/films/b.mkv"));
    EXPECT_TRUE(OpenFileExternally("/web/page.HTML"));
    EXPECT_FALSE(OpenFileExternally("/bin/tool.exe"));
    EXPECT_FALSE(OpenFileExternally("/doc/unknown.xyz"));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2], (std::vector<std::string>{"xdg-open", "/web/page.HTML"}));
    // A relative name is made absolute, so "-x.mp3" is no option to xdg-open.
    started.clear();
    EXPECT_TRUE(OpenFileExternally("-x.mp3"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1].front(), '/');
}

// A '*' entry admits any file, even one with no type.
TEST_F(ExternalOpenTest, StarAllowsEveryFileType) {
    UsePolicies("[Policies]\nDiskAccess = 1\nSafeFileTypes = *\n");
    EXPECT_TRUE(OpenFileExternally("/bin/tool.exe"));
    EXPECT_TRUE(OpenFileExternally("/doc/unknown.xyz"));
}

TEST(MimeTypeTest, FromGlobs) {
    const std::string globs =
        "# comment\n"
        "80:text/html:*.html\n"
        "50:application/xhtml+xml:*.html\n"
        "50:audio/mpeg:*.mp3\n"
        "50:video/mp4:*.MP4:cs\n"
        "50:text/x-makefile:makefile\n"
        "10:broken-line\n";
    // index.html matches two globs, and the weight-80 text/html beats the weight-50 one. Matching
    // ignores case, even on the cs-flagged *.MP4 line.
    EXPECT_EQ(MimeTypeFromGlobs(globs, "index.html"), "text/html");
    EXPECT_EQ(MimeTypeFromGlobs(globs, "SONG.Mp3"), "audio/mpeg");
    EXPECT_EQ(MimeTypeFromGlobs(globs, "a.mp4"), "video/mp4");
    // The literal-name pattern gives nothing. Neither does '.mp3', a name with no stem before the
    // suffix.
    EXPECT_EQ(MimeTypeFromGlobs(globs, "makefile"), "");
    EXPECT_EQ(MimeTypeFromGlobs(globs, ".mp3"), "");
    // For audio the major type is lowercased; text/plain has no perceived type.
    EXPECT_EQ(PerceivedTypeFromMime("Audio/Ogg"), "audio");
    EXPECT_EQ(PerceivedTypeFromMime("text/plain"), "");
}

}  // namespace
