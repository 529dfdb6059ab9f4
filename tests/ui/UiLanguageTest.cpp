// Changing the user-interface language while frames are open: another program
// rewrites the settings file, the settings are reloaded, and the windows follow
// with the translation tables the build packed.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "app/Translations.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"
#include "ui/Notifications.h"
#include "ui/UiLanguage.h"

using testsupport::OpenShown;
using testsupport::CloseAllFrames;

namespace {

class UiLanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTranslationsFolder(FOLVANE_BINARY_DIR "/translations");
        Ui().quitWhenLastFrameCloses = false;
        CurrentSettings().UseTabs = true;
        SetUiLanguage("en");
        CurrentSettings().UiLanguage = "en";
        ASSERT_TRUE(SaveSettings());
        ApplyUiLanguageToWindows();
    }
    void TearDown() override {
        CloseAllFrames();
        // The other widget tests expect English.
        SetUiLanguage("en");
        CurrentSettings().UiLanguage = "en";
        SaveSettings();
        ApplyUiLanguageToWindows();
    }

    // What another program does: the same file with another UiLanguage,
    // written later than the program's own save.
    void WriteLanguageToSettingsFile(const std::string& code) {
        const std::string& path = GlobalSettingsStore().FilePath();
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::regex setting("UiLanguage = [a-z-]+");
        ASSERT_TRUE(std::regex_search(text.str(), setting));
        std::string changed = std::regex_replace(text.str(), setting, "UiLanguage = " + code);
        ASSERT_TRUE(testsupport::WriteFile(path, changed));
        auto t = std::filesystem::last_write_time(path);
        std::filesystem::last_write_time(path, t + std::chrono::seconds(++edits_));
    }

    FrameWindow* OpenPdf() { return OpenShown(WriteTestPdf("language.pdf", 1, kTwoColorContent), 600, 400); }

    // The message for a file that does not exist, as the frame shows it.
    static QString MissingFileMessage(FrameWindow* frame) {
        OpenRequest r;
        r.path = "/nonexistent/missing.pdf";
        r.window = frame;
        OpenDocument(r);
        auto boxes = frame->notifications->Boxes();
        return boxes.empty() ? QString() : boxes.back()->Text();
    }

    int edits_ = 0;
};

TEST_F(UiLanguageTest, SettingsReloadChangesTheLanguageOfTheWindows) {
    FrameWindow* frame = OpenPdf();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->windowTitle(), "language.pdf - FolvanePDF");
    EXPECT_EQ(frame->layoutDirection(), Qt::LeftToRight);

    struct Case {
        const char* code;
        Qt::LayoutDirection direction;
        const char* title;
        const char* allDocuments;  // the open dialog's first filter
        const char* missingFile;
    } cases[] = {
        // In right-to-left languages the file name is an isolated
        // left-to-right run, so its slashes stay in place.
        {"ar", Qt::RightToLeft, "FolvanePDF - language.pdf", "كل المستندات المدعومة",
         "الملف \u2068/nonexistent/missing.pdf\u2069 غير موجود"},
        {"de", Qt::LeftToRight, "language.pdf - FolvanePDF", "Alle unterstützten Dokumente",
         "Datei /nonexistent/missing.pdf nicht gefunden"},
        {"he", Qt::RightToLeft, "FolvanePDF - language.pdf", "כל המסמכים הנתמכים",
         "הקובץ \u2068/nonexistent/missing.pdf\u2069 לא נמצא"},
        {"en", Qt::LeftToRight, "language.pdf - FolvanePDF", "All supported documents",
         "File /nonexistent/missing.pdf not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        WriteLanguageToSettingsFile(c.code);
        ASSERT_TRUE(ReloadSettingsAndApply());
        EXPECT_STREQ(CurrentUiLanguage(), c.code);
        EXPECT_EQ(QApplication::layoutDirection(), c.direction);
        EXPECT_EQ(frame->layoutDirection(), c.direction);
        EXPECT_EQ(frame->windowTitle(), c.title);
        EXPECT_TRUE(OpenDialogFilters().first().startsWith(QString::fromUtf8(c.allDocuments)))
            << OpenDialogFilters().first().toStdString();
        EXPECT_EQ(MissingFileMessage(frame), QString::fromUtf8(c.missingFile));
        // Messages sit in the corner where reading starts.
        NotificationWnd* box = frame->notifications->Boxes().back();
        bool onTheRight = box->x() > frame->canvas->width() / 2;
        EXPECT_EQ(onTheRight, c.direction == Qt::RightToLeft);
    }
}

TEST_F(UiLanguageTest, ReloadWithoutALanguageChangeKeepsTheLanguage) {
    FrameWindow* frame = OpenPdf();
    ASSERT_TRUE(frame);
    WriteLanguageToSettingsFile("cn");
    ASSERT_TRUE(ReloadSettingsAndApply());
    EXPECT_STREQ(CurrentUiLanguage(), "cn");
    // Written again with the same language: nothing to change.
    WriteLanguageToSettingsFile("cn");
    ASSERT_TRUE(ReloadSettingsAndApply());
    EXPECT_STREQ(CurrentUiLanguage(), "cn");
    EXPECT_EQ(MissingFileMessage(frame), QString::fromUtf8("找不到文件 /nonexistent/missing.pdf"));
    // A code that is no language: the settings fall back to a detected one,
    // never to an unknown code.
    WriteLanguageToSettingsFile("xx");
    ASSERT_TRUE(ReloadSettingsAndApply());
    EXPECT_GE(LanguageIndex(CurrentUiLanguage()), 0);
    EXPECT_EQ(CurrentSettings().UiLanguage, std::string(CurrentUiLanguage()));
}

}  // namespace
