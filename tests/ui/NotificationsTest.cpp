/*
 * Checks the notification boxes that a NotificationList lays out over a canvas widget, a bare
 * 600x400 widget the fixture creates and shows. Tests add boxes with ShowNotification or
 * CreateProgressNotification and then read back geometry, timers, close button, highlight,
 * progress and grouping. Boxes stack from an 8-pixel margin with 8 pixels between them. Expected
 * sizes are built from QFontMetrics of each box's font plus 12 pixels of padding, with 20 more in
 * width for a close button and 8 more in height for a progress bar. Dismissals can be queued, so
 * some tests wait for the list to empty.
 */
#include "ui/Notifications.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <memory>

#include "app/Translations.h"

namespace {

using G = NotificationGroup;

class NotificationsTest : public testing::Test {
  protected:
    void SetUp() override {
        canvas_ = std::make_unique<QWidget>();
        canvas_->setObjectName("FOLVANE_PDF_CANVAS");
        canvas_->resize(600, 400);
        canvas_->show();
        // The list is created only after the canvas is shown, and its boxes become children of
        // that canvas.
        list_ = std::make_unique<NotificationList>(canvas_.get());
    }
    void TearDown() override {
        // The list goes first, so it removes its boxes while the canvas still exists. The language
        // reset undoes the right-to-left test.
        list_.reset();
        canvas_.reset();
        SetUiLanguage("en");
    }

    QList<NotificationWnd*> BoxesOnCanvas() const {
        // Boxes are found by their object name among all descendants of the canvas, which is
        // independent of what the list reports.
        return canvas_->findChildren<NotificationWnd*>(kNotificationClassName);
    }
    QSize TextSize(const NotificationWnd* box, const QString& text) const {
        // Single-line metrics in the box's own font are the basis of every expected box size
        // below.
        return QFontMetrics(box->font()).size(Qt::TextSingleLine, text);
    }
    // Lets queued dismissals run.
    bool WaitUntilEmpty() {
        return QTest::qWaitFor([&] { return list_->Boxes().empty(); }, 2000);
    }

    std::unique_ptr<QWidget> canvas_;
    std::unique_ptr<NotificationList> list_;
};

QString FileNotFound(const std::string& path) {
    // The path fills the %s of the translated text, which gives "File <path> not found" in
    // English.
    return QString::fromStdString(FillPlaceholders(Translate("File %s not found"), {path}));
}

TEST_F(NotificationsTest, MessageBoxIsAChildOfTheCanvasMeasuredFromItsText) {
    NotificationWnd* box = ShowNotification(*list_, FileNotFound("/tmp/missing.pdf"));
    ASSERT_EQ(BoxesOnCanvas().size(), 1);
    EXPECT_EQ(BoxesOnCanvas()[0], box);
    EXPECT_EQ(box->parentWidget(), canvas_.get());
    EXPECT_EQ(box->Text(), "File /tmp/missing.pdf not found");
    EXPECT_TRUE(box->isVisible());
    // Traced from the size check below: a text 150x14 gives a box of 162x26, placed at the 8-pixel
    // margin.
    EXPECT_EQ(box->pos(), QPoint(8, 8));
    QSize text = TextSize(box, box->Text());
    EXPECT_EQ(box->size(), QSize(text.width() + 12, text.height() + 12));
    EXPECT_FALSE(box->HasCloseButton());
    // With no flags and no group given, the box has no close button and falls into the
    // action-response group.
    EXPECT_EQ(box->Group(), G::GroupActionResponse);
}

TEST_F(NotificationsTest, SecondActionResponseReplacesTheFirst) {
    QPointer<NotificationWnd> first = ShowNotification(*list_, FileNotFound("a.pdf"));
    NotificationWnd* second = ShowNotification(*list_, FileNotFound("b.pdf"));
    // A second box of the same group deletes the first, so the QPointer goes null, and the new box
    // takes the top slot.
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(BoxesOnCanvas().size(), 1);
    EXPECT_EQ(BoxesOnCanvas()[0], second);
    EXPECT_EQ(second->pos(), QPoint(8, 8));
    EXPECT_EQ(second->Text(), "File b.pdf not found");
}

TEST_F(NotificationsTest, UngroupedBoxesAreNotReplaced) {
    CreateProgressNotification(*list_, "Printing page %d of %d...", nullptr, G::GroupNone);
    CreateProgressNotification(*list_, "Printing page %d of %d...", nullptr, G::GroupNone);
    // Boxes of GroupNone never replace one another, so both progress boxes stay.
    EXPECT_EQ(list_->Boxes().size(), 2u);
    EXPECT_EQ(BoxesOnCanvas().size(), 2);
}

TEST_F(NotificationsTest, PlainMessageGoesAwayByItsTimer) {
    QPointer<NotificationWnd> box = ShowNotification(*list_, "Zoom In");
    ASSERT_TRUE(box->DismissTimer().isActive());
    // A plain message runs a 3000 ms timer. Restarting it at 1 ms makes it fire at once without
    // waiting out the interval.
    EXPECT_EQ(box->DismissTimer().interval(), 3000);
    box->DismissTimer().start(1);
    ASSERT_TRUE(WaitUntilEmpty());
    EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(BoxesOnCanvas().isEmpty());
}

TEST_F(NotificationsTest, PersistentWarningStaysUntilItsCloseButtonIsClicked) {
    QString text = "This document uses unsupported features (forms) and might not render properly";
    QPointer<NotificationWnd> box =
        ShowNotification(*list_, text, kNotifPersistent | kNotifHighlight, G::GroupPersistentWarning);
    EXPECT_FALSE(box->DismissTimer().isActive());
    EXPECT_TRUE(box->HasCloseButton());
    EXPECT_TRUE(box->IsHighlighted());
    QSize t = TextSize(box, text);
    // The close button adds 20 to the width, and the height is at least the 16-pixel button plus
    // padding.
    EXPECT_EQ(box->size(), QSize(t.width() + 20 + 12, std::max(t.height(), 16) + 12));
    // The button sits 6 pixels in from the top and from the right edge, because width − 22 + 16 =
    // width − 6.
    EXPECT_EQ(box->CloseButtonRect(), QRect(box->width() - 22, 6, 16, 16));

    // A click on the text, or a right-button click on the button, must leave the box. Only a left
    // click on the button removes it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));  // on the text: nothing
    QTest::qWait(20);
    ASSERT_FALSE(box.isNull());
    QTest::mouseClick(box, Qt::RightButton, {}, box->CloseButtonRect().center());
    QTest::qWait(20);
    ASSERT_FALSE(box.isNull());
    QTest::mouseClick(box, Qt::LeftButton, {}, box->CloseButtonRect().center());
    ASSERT_TRUE(WaitUntilEmpty());
    EXPECT_TRUE(box.isNull());
}

TEST_F(NotificationsTest, RemovingTheTopBoxRestacksTheOthers) {
    NotificationWnd* a = ShowNotification(*list_, "first", 0, G::GroupNone);
    NotificationWnd* b = ShowNotification(*list_, "second, a longer one", kNotifPersistent, G::GroupNone);
    NotificationWnd* c = ShowNotification(*list_, "third", 0, G::GroupNone);
    EXPECT_EQ(a->pos(), QPoint(8, 8));
    // Traced for a 26-pixel-high first box: the second box sits at 8 + 26 + 8 = 42.
    EXPECT_EQ(b->y(), 8 + a->height() + 8);
    EXPECT_EQ(c->y(), b->y() + b->height() + 8);

    // Removing the top box moves the remaining boxes up in their original order.
    list_->Remove(a);
    EXPECT_EQ(BoxesOnCanvas().size(), 2);
    EXPECT_EQ(b->pos(), QPoint(8, 8));
    EXPECT_EQ(c->pos(), QPoint(8, 8 + b->height() + 8));
    EXPECT_EQ(list_->Boxes(), (std::vector<NotificationWnd*>{b, c}));
}

TEST_F(NotificationsTest, RemovingAMiddleBoxMovesTheFollowingUp) {
    NotificationWnd* a = ShowNotification(*list_, "first", 0, G::GroupNone);
    NotificationWnd* b = ShowNotification(*list_, "second", 0, G::GroupNone);
    NotificationWnd* c = ShowNotification(*list_, "third", 0, G::GroupNone);
    list_->Remove(b);
    EXPECT_EQ(a->pos(), QPoint(8, 8));
    EXPECT_EQ(c->y(), 8 + a->height() + 8);
    // A box the list does not hold is left alone.
    NotificationWnd stranger(canvas_.get());
    // A box the list does not hold, and a null pointer, are both ignored.
    list_->Remove(&stranger);
    list_->Remove(nullptr);
    EXPECT_EQ(list_->Boxes().size(), 2u);
}

TEST_F(NotificationsTest, ProgressNeverDividesByZero) {
    NotificationWnd* box =
        CreateProgressNotification(*list_, "Searching %d of %d...", nullptr, G::GroupFindProgress);
    EXPECT_TRUE(box->HasProgress());
    EXPECT_TRUE(box->HasCloseButton());
    EXPECT_FALSE(box->DismissTimer().isActive());
    // The text stays empty until the first update fills the %d placeholders.
    EXPECT_EQ(box->Text(), "");
    // With an empty text, the progress bar sets the width, and the bar adds 8 to the height.
    EXPECT_EQ(box->width(), box->ProgressWidth() + 12);
    EXPECT_EQ(box->height(), std::max(TextSize(box, "").height(), 16) + 12 + 8);
    struct Case {
        int current, total, percent;
    } cases[] = {
        {0, 0, 0},      {1, 0, 100},  {5, 0, 100},         {3, 10, 30},     {10, 10, 100},
        {11, 10, 100},  {-1, 10, 0},  {7, -3, 100},        {INT_MAX, 1, 100}, {INT_MIN, 1, 0},
        {INT_MAX, INT_MAX, 100}, {1, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        // Highlight is set before each update to show that every progress update clears it.
        box->SetHighlight(true);
        box->UpdateProgress(c.current, c.total);
        EXPECT_EQ(box->ProgressPercent(), c.percent) << c.current << "/" << c.total;
        EXPECT_FALSE(box->IsHighlighted());
        box->grab();  // paints the bar at this percentage
    }
    box->UpdateProgress(3, 10);
    EXPECT_EQ(box->Text(), "Searching 3 of 10...");
}

TEST_F(NotificationsTest, ProgressBoxWidensOnlyForLongTexts) {
    NotificationWnd* box =
        CreateProgressNotification(*list_, "Printing page %d of %d...", nullptr, G::GroupNone);
    QSize start = box->size();
    box->UpdateProgress(1, 2);
    EXPECT_EQ(box->size(), start);  // short text: the bar decides the width
    QString longText = QString("x").repeated(200);
    box->UpdateMessage(longText, 0, false);
    // Only a text wider than the bar widens the box, to the text plus the close-button room and
    // padding, while the height stays.
    EXPECT_EQ(box->width(), TextSize(box, longText).width() + 20 + 12);
    EXPECT_EQ(box->height(), start.height());
}

TEST_F(NotificationsTest, CursorPositionBoxDoesNotNarrowByLessThanThirtyPercent) {
    auto textOfWidth = [&](const NotificationWnd* box, int percentOfBase, const QString& base) {
        QString t = base;
        // Returns base cut down until the box would be about the given percentage of the base
        // box's width. A 300-pixel text gives a 312 box; at 80 percent the target is 312 * 80 /
        // 100 − 12 = 237.
        int target = (TextSize(box, base).width() + 12) * percentOfBase / 100 - 12;
        while (!t.isEmpty() && TextSize(box, t).width() > target) t.chop(1);
        return t;
    };
    QString base = "Cursor position: 1234.5 x 6789.0 pt (wide enough)";
    NotificationWnd* box = ShowNotification(*list_, base, 0, G::GroupCursorPosition);
    int wide = box->width();
    box->UpdateMessage(textOfWidth(box, 80, base), 0, false);
    // The cursor-position box keeps its width when the text shrinks to 80 percent, narrows at 50
    // percent, and grows for a longer text.
    EXPECT_EQ(box->width(), wide);
    box->UpdateMessage(textOfWidth(box, 50, base), 0, false);
    EXPECT_LT(box->width(), wide);
    box->UpdateMessage(base + " and more", 0, false);
    EXPECT_GT(box->width(), wide);

    // Other groups follow their text exactly.
    NotificationWnd* plain = ShowNotification(*list_, base, 0, G::GroupActionResponse);
    plain->UpdateMessage(textOfWidth(plain, 90, base), 0, false);
    // An action-response box narrows even at 90 percent.
    EXPECT_LT(plain->width(), wide);
}

TEST_F(NotificationsTest, UpdateMessageWithTimeoutDropsTheCloseButton) {
    NotificationWnd* box =
        CreateProgressNotification(*list_, "Searching %d of %d...", nullptr, G::GroupFindProgress);
    // A timeout of zero or below keeps the close button and starts no timer.
    for (int timeout : {0, -5}) {
        box->UpdateMessage("No matches were found", timeout, false);
        EXPECT_TRUE(box->HasCloseButton());
        EXPECT_FALSE(box->DismissTimer().isActive());
    }
    // A positive timeout starts the timer with that interval and drops the button, and its rect
    // becomes null. The last argument turns the highlight on.
    box->UpdateMessage("Found text at page 3", 2000, true);
    EXPECT_FALSE(box->HasCloseButton());
    EXPECT_TRUE(box->IsHighlighted());
    EXPECT_TRUE(box->DismissTimer().isActive());
    EXPECT_EQ(box->DismissTimer().interval(), 2000);
    EXPECT_TRUE(box->CloseButtonRect().isNull());
}

TEST_F(NotificationsTest, EscapeRemovesWarningsThenPageInfoThenCursorPosition) {
    ShowNotification(*list_, "warning", kNotifPersistent, G::GroupPersistentWarning);
    ShowNotification(*list_, "Page 3", 0, G::GroupPageInfo);
    ShowNotification(*list_, "Cursor position:", 0, G::GroupCursorPosition);
    ShowNotification(*list_, "Zoom In", 0, G::GroupActionResponse);
    // With true, Escape removes nothing and returns false.
    EXPECT_FALSE(list_->HandleEscape(true));
    EXPECT_EQ(list_->Boxes().size(), 4u);
    G order[] = {G::GroupPersistentWarning, G::GroupPageInfo, G::GroupCursorPosition};
    for (G g : order) {
        ASSERT_NE(list_->GetForGroup(g), nullptr);
        // Each Escape with false removes one group, in the order listed, and returns true. After
        // the three groups it returns false, leaving the action response moved up to the margin.
        EXPECT_TRUE(list_->HandleEscape(false));
        EXPECT_EQ(list_->GetForGroup(g), nullptr);
    }
    EXPECT_FALSE(list_->HandleEscape(false));
    ASSERT_EQ(list_->Boxes().size(), 1u);
    EXPECT_EQ(list_->Boxes()[0]->Text(), "Zoom In");
    EXPECT_EQ(list_->Boxes()[0]->y(), 8);
}

TEST_F(NotificationsTest, GetForGroupGivesTheOldest) {
    NotificationWnd* a = CreateProgressNotification(*list_, "", nullptr, G::GroupNone);
    CreateProgressNotification(*list_, "", nullptr, G::GroupNone);
    // Of two boxes in one group, the first added is returned. A group with no boxes gives null.
    EXPECT_EQ(list_->GetForGroup(G::GroupNone), a);
    EXPECT_EQ(list_->GetForGroup(G::GroupStressSummary), nullptr);
    EXPECT_TRUE(list_->Contains(a));
    // RemoveGroup takes every box of the group off the list and the canvas.
    list_->RemoveGroup(G::GroupNone);
    EXPECT_FALSE(list_->Contains(a));
    EXPECT_TRUE(BoxesOnCanvas().isEmpty());
}

class FakePrintJob : public NotificationOwner {
  public:
    // Records each dismissal so the test can see which box reported it and how often.
    void NotificationDismissed(NotificationWnd* box) override { dismissed.push_back(box); }
    std::vector<NotificationWnd*> dismissed;
};

TEST_F(NotificationsTest, ClosingAProgressBoxTellsItsOwner) {
    FakePrintJob job;
    NotificationWnd* box =
        CreateProgressNotification(*list_, "Printing page %d of %d...", &job, G::GroupNone);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->CloseButtonRect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.dismissed.empty(); }, 2000));
    EXPECT_EQ(job.dismissed, std::vector<NotificationWnd*>{box});
    // A box with an owner only reports the click. It stays in the list until the owner removes it.
    EXPECT_TRUE(list_->Contains(box));  // the job removes it when printing stops
    list_->Remove(box);
    EXPECT_TRUE(BoxesOnCanvas().isEmpty());
}

TEST_F(NotificationsTest, BoxWithoutOwnerDestroysItselfWhenDismissed) {
    QPointer<NotificationWnd> box = new NotificationWnd(canvas_.get());
    // A box created outside any list and with no owner deletes itself once it is dismissed after
    // Start.
    box->Start("alone", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 2000));
}

TEST_F(NotificationsTest, RightToLeftBoxesSitAtTheRightEdge) {
    auto* bar = new QScrollBar(Qt::Vertical, canvas_.get());
    // A 15-pixel scroll bar along the right edge is subtracted when right-to-left boxes are
    // placed.
    bar->setGeometry(600 - 15, 0, 15, 400);
    bar->show();
    ASSERT_TRUE(SetUiLanguage("ar"));
    NotificationWnd* a = ShowNotification(*list_, "first", kNotifPersistent, G::GroupNone);
    NotificationWnd* b = ShowNotification(*list_, "second box", 0, G::GroupNone);
    EXPECT_EQ(a->layoutDirection(), Qt::RightToLeft);
    // Traced for a 60-pixel box: x = 600 − 60 − 15 − 8 = 517.
    EXPECT_EQ(a->pos(), QPoint(600 - a->width() - 15 - 8, 8));
    EXPECT_EQ(b->x(), 600 - b->width() - 15 - 8);
    EXPECT_EQ(b->y(), 8 + a->height() + 8);
    // In right-to-left layout the close button moves to the left corner, 6 pixels in.
    EXPECT_EQ(a->CloseButtonRect(), QRect(6, 6, 16, 16));  // mirrored
    a->grab();

    // A resize of the canvas moves the boxes without a Relayout call, while hiding the scroll bar
    // needs an explicit Relayout.
    canvas_->resize(800, 400);  // the boxes follow by themselves
    EXPECT_EQ(a->x(), 800 - a->width() - 15 - 8);
    bar->hide();
    list_->Relayout();
    EXPECT_EQ(a->x(), 800 - a->width() - 8);
    EXPECT_EQ(b->x(), 800 - b->width() - 8);

    SetUiLanguage("en");
    list_->Relayout();
    // Back in English, Relayout returns the boxes to the left margin, and new boxes are laid out
    // left to right.
    EXPECT_EQ(a->x(), 8);
    EXPECT_EQ(b->pos(), QPoint(8, 8 + a->height() + 8));
    NotificationWnd* c = ShowNotification(*list_, "third", 0, G::GroupNone);
    EXPECT_EQ(c->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(c->x(), 8);
}

TEST_F(NotificationsTest, HighlightedBoxIsPaintedInSelectionColours) {
    auto highlightPixels = [](NotificationWnd* box) {
        QImage img = box->grab().toImage();
        QColor highlight = box->palette().color(QPalette::Highlight);
        int n = 0;
        for (int y = 0; y < img.height(); y++) {
            for (int x = 0; x < img.width(); x++) {
                // Only pixels exactly equal to the palette's Highlight colour are counted.
                n += img.pixelColor(x, y) == highlight;
            }
        }
        return n;
    };
    NotificationWnd* box = ShowNotification(*list_, "Found text at page 1", kNotifHighlight);
    QSize text = TextSize(box, box->Text());
    // A highlighted box must cover more than a third of its text area in that colour. An update
    // with false clears it to none.
    EXPECT_GT(highlightPixels(box), text.width() * text.height() / 3);
    box->UpdateMessage("Found text at page 2", 0, false);
    EXPECT_EQ(highlightPixels(box), 0);
}

TEST_F(NotificationsTest, ListAndCanvasMayGoInEitherOrder) {
    ShowNotification(*list_, "one", kNotifPersistent, G::GroupNone);
    QPointer<NotificationWnd> two = ShowNotification(*list_, "two", kNotifPersistent, G::GroupNone);
    // Destroying the list destroys its boxes too.
    list_.reset();  // the list takes its boxes with it
    EXPECT_TRUE(two.isNull());
    EXPECT_TRUE(BoxesOnCanvas().isEmpty());

    list_ = std::make_unique<NotificationList>(canvas_.get());
    ShowNotification(*list_, "three", 0, G::GroupNone);
    // Destroying the canvas destroys the boxes. The list must then report none and survive
    // Relayout and RemoveAll without touching them.
    canvas_.reset();  // the canvas takes the boxes; the list forgets them
    EXPECT_TRUE(list_->Boxes().empty());
    EXPECT_EQ(list_->GetForGroup(G::GroupNone), nullptr);
    list_->Relayout();
    list_->RemoveAll();
}

TEST(FormatProgressTextTest, FillsCurrentAndTotal) {
    EXPECT_EQ(FormatProgressText("Searching %d of %d...", 2, 9), "Searching 2 of 9...");
    EXPECT_EQ(FormatProgressText("Printing page %d of %d...", -1, 0), "Printing page -1 of 0...");
    // The two numbers fill the first two conversions in order, even when the first is %s, and %n
    // is left as literal text.
    EXPECT_EQ(FormatProgressText("%s %n %d", 1, 2), "1 %n 2");  // a bad translation is harmless
    EXPECT_EQ(FormatProgressText("Formatting the book... %d pages", 40, 0),
              "Formatting the book... 40 pages");
}

}  // namespace
