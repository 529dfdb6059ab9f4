/*
 * Builds and runs a frame's toolbar row from the frame's DocController and the current settings.
 * The constructor turns each ToolbarButton into a QAction that dispatches its command id, or puts
 * the page box or find box widget in that slot, so `actions` stays index-parallel to `buttons`,
 * with null where there is no action. Icons start as shared transparent placeholders and are
 * swapped for the real ones after the first paint. The free functions refresh enabled, checked and
 * visible states, the page box and the texts. The find commands reach the find box's text and
 * edited flag only through hooks that are installed once per process.
 */
#include "ui/Toolbar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "app/Commands.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "display/FixedPageModel.h"
#include "ui/AfterFirstPaint.h"
#include "ui/Canvas.h"
#include "ui/FindUi.h"
#include "ui/FrameWindow.h"
#include "ui/Menus.h"
#include "ui/ToolbarIcons.h"
#include "ui/UiText.h"

namespace {

// Converts a size at 96 dpi to the screen's logical dpi, falling back to 96 when the widget has no
// screen yet; at 144 dpi, 16 becomes 16 * 144 / 96 = 24.
int Scaled(const QWidget* w, int px) {
    const QScreen* screen = w->screen();
    float dpi = screen ? (float)screen->logicalDotsPerInchX() : 96.0f;
    return (int)(px * dpi / 96.0f);
}

FrameToolbar* ToolbarOf(FrameWindow* frame) {
    return frame ? frame->toolbar : nullptr;
}

bool IsImageCollection(DocController* ctrl) {
    FixedPageModel* model = ctrl ? ctrl->AsFixedPage() : nullptr;
    return model && model->engine()->IsImageCollection();
}

bool MatchCaseChecked(FrameWindow* frame) {
    QAction* action = frame->toolbar ? frame->toolbar->ActionFor(CmdFindMatchCase) : nullptr;
    return action && action->isChecked();
}

// What the find commands (F3, Ctrl+F, the find buttons) read of the find box.
void InstallFindBoxHooks() {
    // One set of hooks serves every frame: each lambda works on the frame it is passed, so
    // building a second toolbar must not install them again.
    static bool installed = false;
    if (installed) return;
    installed = true;
    FindBoxHooks hooks;
    hooks.text = [](FrameWindow* f) { return f->toolbar ? f->toolbar->findEdit->text() : QString(); };
    // Reads and clears the flag in one step, so a second call returns false until the text is
    // edited again.
    hooks.takeEdited = [](FrameWindow* f) {
        if (!f->toolbar) return false;
        bool edited = f->toolbar->findTextEdited;
        f->toolbar->findTextEdited = false;
        return edited;
    };
    hooks.setTextEdited = [](FrameWindow* f, const QString& text) {
        if (!f->toolbar) return;
        f->toolbar->findEdit->setText(text);
        f->toolbar->findTextEdited = true;
    };
    hooks.matchCase = MatchCaseChecked;
    hooks.focusBox = FocusFindBox;
    hooks.searchRunning = [](FrameWindow* f, bool running) {
        if (!f->toolbar) return;
        f->toolbar->searching = running;
        UpdateToolbarState(f);
    };
    SetFindBoxHooks(std::move(hooks));
}

// With page labels the box shows the current page's label, otherwise the plain page number in
// decimal.
QString PageText(DocController* ctrl) {
    int page = ctrl->CurrentPage();
    return QString::fromStdString(ctrl->HasPageLabels() ? ctrl->LabelForPage(page) : std::to_string(page));
}

// A label and an edit field side by side, framed like one box.
QWidget* MakeBox(QWidget* parent, QLabel** label, ToolbarEdit* edit, int editWidth, QLabel** after) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(Scaled(box, 10), 0, Scaled(box, 6), 0);
    layout->setSpacing(Scaled(box, 4));
    *label = new QLabel(box);
    layout->addWidget(*label);
    edit->setParent(box);
    edit->setFixedWidth(editWidth);
    // The height is the scaled text height plus 4, plus the frame on both sides; at 96 dpi with a
    // frame width of 2, that is 16 + 4 + 4 = 24.
    edit->setFixedHeight(Scaled(box, 16) + 4 + 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    edit->setTextMargins(3, 0, 1, 0);
    layout->addWidget(edit);
    if (after) {
        *after = new QLabel(box);
        layout->addWidget(*after);
    }
    // The box is as wide as its parts: the row does not spread them apart.
    for (QWidget* part : box->findChildren<QWidget*>()) {
        part->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

}  // namespace

// ---- edit boxes ----

ToolbarEdit::ToolbarEdit(FrameWindow* frame, QWidget* parent) : QLineEdit(parent), frame_(frame) {
    setFont(QApplication::font("QMessageBox"));
}

// Tab is caught here because QWidget::event turns it into focus navigation before keyPressEvent
// would see it; Shift+Tab and other modified Tabs still go to the base class.
bool ToolbarEdit::event(QEvent* e) {
    // Tab moves on to the next pane instead of the next toolbar control.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab &&
        static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
        frame_->canvas->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QLineEdit::event(e);
}

void ToolbarEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Shift is passed on so the find box can search backwards; the page box ignores it.
            if (onEnter) onEnter((e->modifiers() & Qt::ShiftModifier) != 0);
            e->accept();
            return;
        case Qt::Key_Escape:
            if (onEscape) onEscape();
            e->accept();
            return;
        default: break;
    }
    // Function keys and chords the box has no use for are the frame's.
    bool chord = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0 ||
                 (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F35);
    bool editingChord = e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) ||
                        e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Undo) ||
                        e->matches(QKeySequence::Redo) || e->matches(QKeySequence::SelectAll) ||
                        e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Home ||
                        e->key() == Qt::Key_End || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
    if (chord && !editingChord && HandleFrameKeyEvent(frame_, e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---- toolbar ----

FrameToolbar::FrameToolbar(FrameWindow* frame) : QToolBar(frame), frame(frame) {
    setObjectName("Toolbar");
    setWindowTitle(Tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    int icon = Scaled(this, 16);
    setIconSize(QSize(icon, icon));
    buttons = ToolbarButtons(CommandContextFor(frame).pluginMode);
    InstallFindBoxHooks();

    // Both edits are created without a parent; MakeBox reparents each into its framed box.
    pageEdit = new ToolbarEdit(frame, nullptr);
    pageEdit->setObjectName("PageBox");
    pageEdit->setAlignment(Qt::AlignRight);
    pageEdit->setText("0");
    pageBox = MakeBox(this, &pageLabel, pageEdit, Scaled(this, 40), &pageTotal);
    findEdit = new ToolbarEdit(frame, nullptr);
    findEdit->setObjectName("FindBox");
    findBox = MakeBox(this, &findLabel, findEdit, Scaled(this, 160), nullptr);

    // An entry is pushed for every button, null for the two boxes and for separators, because
    // LoadIcons, ActionFor, RetranslateToolbar and UpdateToolbarState all index `actions` by the
    // button's position.
    for (const ToolbarButton& b : buttons) {
        QAction* action = nullptr;
        if (b.cmd == CmdGoToPage) {
            pageBoxAction = addWidget(pageBox);
        } else if (b.cmd == CmdFindFirst) {
            findBoxAction = addWidget(findBox);
        } else if (b.image < 0) {
            addSeparator();
        } else {
            // The real icons come once the page is on screen.
            action = addAction(PlaceholderIcon(icon), QString());
            action->setCheckable(b.checkable);
            action->setData(b.cmd);
            int cmd = b.cmd;
            // States are refreshed after each command, since a command may change the page, zoom
            // or document that those states depend on.
            connect(action, &QAction::triggered, this, [this, cmd] {
                DispatchCommand(this->frame, cmd);
                UpdateToolbarState(this->frame);
            });
        }
        actions.push_back(action);
    }
    pageEdit->onEnter = [this](bool) { OnPageEnter(); };
    pageEdit->onEscape = [this] { this->frame->canvas->setFocus(Qt::OtherFocusReason); };
    findEdit->onEnter = [this](bool shift) { OnFindEnter(shift); };
    findEdit->onEscape = [this] { OnFindEscape(); };
    connect(findEdit, &QLineEdit::textEdited, this, [this] { OnFindEdited(); });
    connect(findEdit, &QLineEdit::textChanged, this, [this] { UpdateToolbarState(this->frame); });
    // The QPointer lets the deferred call skip a toolbar that was destroyed before the first
    // paint.
    RunAfterFirstPaint([bar = QPointer<FrameToolbar>(this)] {
        if (bar) bar->LoadIcons();
    });
}

void FrameToolbar::LoadIcons() {
    for (size_t i = 0; i < buttons.size(); i++) {
        // iconSize is the scaled size in device-independent pixels, and the pixel ratio lets the
        // icon be drawn sharp on high-density screens.
        if (actions[i]) actions[i]->setIcon(ToolbarIcon(buttons[i].iconName, iconSize().width(), devicePixelRatioF()));
    }
}

QAction* FrameToolbar::ActionFor(int cmd) const {
    for (size_t i = 0; i < buttons.size(); i++) {
        if (buttons[i].cmd == cmd && actions[i]) return actions[i];
    }
    return nullptr;
}

void FrameToolbar::OnPageEnter() {
    DocController* ctrl = frame->ctrl;
    if (!ctrl) return;
    // The trimmed text is looked up as a page label, so " 12 " finds the same page as "12".
    int page = ctrl->PageForLabel(pageEdit->text().trimmed().toStdString());
    // A label that names no page leaves the box as it is, focused.
    if (!ctrl->IsValidPage(page)) return;
    ctrl->ShowPage(page, true);
    // The page is shown first so the refresh reads the new current page; then the keyboard goes
    // back to the document.
    UpdatePageBox(frame);
    frame->canvas->setFocus(Qt::OtherFocusReason);
}

void FrameToolbar::OnFindEnter(bool backwards) {
    DispatchCommand(frame, backwards ? CmdFindPrev : CmdFindNext);
}

void FrameToolbar::OnFindEdited() {
    findTextEdited = true;
    // Typing searches as it goes, without the progress notification.
    if (!CurrentSettings().ShowToolbar || findEdit->text().isEmpty()) return;
    FindRequest r;
    r.text = findEdit->text();
    r.forward = true;
    r.matchCase = MatchCaseChecked(frame);
    r.textEdited = true;
    r.showProgress = false;
    if (StartFind(frame, r)) findTextEdited = false;
}

void FrameToolbar::OnFindEscape() {
    // A running search stops first; a second Escape leaves the box.
    if (!AbortFind(frame)) {
        frame->canvas->setFocus(Qt::OtherFocusReason);
    }
}

// ---- frame operations ----

void ShowOrHideToolbar(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    // In full screen and presentation the row is left exactly as it is.
    if (!bar || frame->fullScreen || frame->presentation) return;
    bool isReflow = frame->ctrl && frame->ctrl->AsReflow();
    bool visible = ToolbarVisible(CurrentSettings().ShowToolbar, isReflow, false);
    // Focus moves to the canvas before the row hides, so typing does not go to an edit that can no
    // longer be seen.
    if (!visible && (bar->pageEdit->hasFocus() || bar->findEdit->hasFocus())) {
        frame->canvas->setFocus(Qt::OtherFocusReason);
    }
    bar->setVisible(visible);
}

void UpdateToolbarState(FrameWindow* frame, bool includingVisibility) {
    FrameToolbar* bar = ToolbarOf(frame);
    if (!bar) return;
    DocController* ctrl = frame->ctrl;
    ToolbarContext ctx;
    ctx.hasDocument = ctrl != nullptr;
    ctx.pluginMode = CommandContextFor(frame).pluginMode;
    ctx.policy = policy::CurrentPolicies().flags;
    ctx.currentPage = ctrl ? ctrl->CurrentPage() : 0;
    ctx.pageCount = ctrl ? ctrl->PageCount() : 0;
    ctx.findTextEmpty = bar->findEdit->text().isEmpty();
    // Computed once, because it applies to the three find buttons and to the find box alike.
    bool findVisible = FindBoxVisible(ctrl != nullptr, ctrl && ctrl->AsFixedPage(), IsImageCollection(ctrl));
    for (size_t i = 0; i < bar->buttons.size(); i++) {
        QAction* action = bar->actions[i];
        if (!action) continue;
        const ToolbarButton& b = bar->buttons[i];
        bool isFind = b.cmd == CmdFindNext || b.cmd == CmdFindPrev || b.cmd == CmdFindMatchCase;
        // While a search runs, find next, find previous and match case stay disabled whatever the
        // context allows.
        action->setEnabled(ToolbarButtonEnabled(b, ctx) && !(isFind && bar->searching));
        if (b.cmd == CmdFitWidthContinuous || b.cmd == CmdFitSinglePage) {
            action->setChecked(ctrl && ViewToggleChecked(b.cmd, ctrl->CurrentDisplayMode(), ctrl->ZoomSetting()));
        }
        if (includingVisibility) {
            bool isZoomToggle = b.cmd == CmdFitWidthContinuous || b.cmd == CmdFitSinglePage;
            // Find buttons follow the find box's visibility, the two fit toggles are hidden for
            // CHM documents, and every other button shows.
            action->setVisible(isFind ? findVisible : !(isZoomToggle && ctrl && ctrl->AsChm()));
        }
    }
    if (includingVisibility) {
        bar->findBoxAction->setVisible(findVisible);
    }
    // Neither toggle checked: the view they would go back to is forgotten.
    QAction* fitWidth = bar->ActionFor(CmdFitWidthContinuous);
    QAction* fitPage = bar->ActionFor(CmdFitSinglePage);
    // When neither fit toggle is checked, the tab's remembered zoom is cleared so no stale view is
    // restored later.
    if (frame->currentTab && fitWidth && fitPage && !fitWidth->isChecked() && !fitPage->isChecked()) {
        frame->currentTab->savedView.zoom = kZoomInvalid;
    }
}

void UpdatePageBox(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    if (!bar) return;
    DocController* ctrl = frame->ctrl;
    if (!ctrl) {
        bar->pageEdit->clear();
        bar->pageTotal->clear();
        bar->pageEdit->setEnabled(false);
        return;
    }
    bar->pageEdit->setEnabled(true);
    bool labels = ctrl->HasPageLabels();
    // The text is rewritten only when the user is not typing a page into the box; clearing the
    // modified flag lets the next refresh overwrite it again.
    if (!bar->pageEdit->hasFocus() || !bar->pageEdit->isModified()) {
        bar->pageEdit->setText(PageText(ctrl));
        bar->pageEdit->setModified(false);
    }
    int count = ctrl->PageCount();
    bar->pageTotal->setText(QString::fromStdString(PageTotalText(count, labels, ctrl->CurrentPage())));
    // Wide enough for the longest total, so the row does not jump per page.
    QString widest = QString::fromStdString(PageTotalText(count, labels, count));
    bar->pageTotal->setMinimumWidth(bar->pageTotal->fontMetrics().horizontalAdvance(widest));
    // Right-to-left layouts put the total before the box by themselves.
}

void RetranslateToolbar(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    if (!bar) return;
    for (size_t i = 0; i < bar->buttons.size(); i++) {
        if (QAction* action = bar->actions[i]) {
            // The translated tooltip serves as both the action's text and its tooltip.
            QString text = Tr(bar->buttons[i].tooltip);
            action->setText(text);
            action->setToolTip(text);
        }
    }
    bar->setWindowTitle(Tr("Toolbar"));
    bar->pageLabel->setText(Tr("Page:"));
    bar->findLabel->setText(Tr("Find:"));
    bar->findEdit->setPlaceholderText(Tr("Find"));
    bar->findEdit->setToolTip(Tr("Hint: Use the F3 key for finding again"));
    // The page box is rebuilt so its text follows the new language.
    UpdatePageBox(frame);
}

bool IsToolbarShown(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    return bar && bar->isVisible();
}

bool FocusPageBox(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    // The page box gets focus only with a document loaded; its text is selected so typing replaces
    // it.
    if (!bar || !bar->isVisible() || !frame->ctrl) return false;
    bar->pageEdit->setFocus(Qt::ShortcutFocusReason);
    bar->pageEdit->selectAll();
    return true;
}

bool FocusFindBox(FrameWindow* frame) {
    FrameToolbar* bar = ToolbarOf(frame);
    // The find box can be hidden for documents that cannot be searched, and then it is not
    // focused.
    if (!bar || !bar->isVisible() || !bar->findBoxAction->isVisible()) return false;
    bar->findEdit->setFocus(Qt::ShortcutFocusReason);
    bar->findEdit->selectAll();
    return true;
}
