// The menu bar and the canvas context menu as widgets, and the key events
// that become commands.
#include "ui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "app/Accelerators.h"
#include "app/Policy.h"
#include "app/SettingsStore.h"
#include "app/Translations.h"
#include "display/CanvasInput.h"
#include "display/FixedPageModel.h"
#include "ui/Canvas.h"
#include "ui/FramePanes.h"
#include "ui/FrameWindow.h"
#include "ui/QtDrawTarget.h"
#include "ui/TocPane.h"
#include "utils/FileUtil.h"

namespace {

// The size is passed explicitly, so the conversion covers the whole string, including any null
// bytes in it.
QString MenuText(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), (qsizetype)utf8.size());
}

// Rows that carry a check (or radio) mark.
bool IsMarkedRow(int id) {
    // The range test relies on the view-mode command ids being consecutive from CmdViewSinglePage
    // to CmdViewMangaMode.
    return (id >= CmdViewSinglePage && id <= CmdViewMangaMode) || IsZoomCommand(id) ||
           id == CmdViewBookmarks || id == CmdShowToolbar || id == CmdFavoriteToggle;
}

FileMenuInput FileMenuInputFor(FrameWindow* frame, const CommandContext& ctx) {
    FileMenuInput in;
    in.settings = &CurrentSettings();
    in.policy = ctx.policy;
    in.hasDocument = ctx.hasDocument;
    // Without a current tab the document path is empty.
    in.documentPath = frame->currentTab ? frame->currentTab->filePath : std::string();
    in.pathIsFile = ctx.pathIsFile;
    in.isFixedPage = ctx.isFixedPage;
    in.isChm = ctx.isChm;
    in.engineKind = ctx.engineKind;
    // The readers of the "Open in" rows are programs of another system.
    in.programInstalled = [](int) { return false; };
    in.mailAvailable = false;
    return in;
}

// Each action carries its command id as data; the menu bar's triggered handler and the canvas menu
// read it back. Enabled and check states are taken when the rows are added, so they hold only
// until the next fill.
void AddRows(FrameWindow* frame, QMenu* menu, const std::vector<MenuRow>& rows, const CommandContext& ctx) {
    for (const MenuRow& row : rows) {
        if (row.IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(MenuText(row.text));
        action->setData(row.id);
        CommandState state = StateOfCommand(row.id, ctx);
        action->setEnabled(state.enabled);
        if (IsMarkedRow(row.id)) {
            action->setCheckable(true);
            action->setChecked(state.checked);
        }
    }
}

void FillMenu(FrameWindow* frame, QMenu* menu, MenuKind kind) {
    // Refilling from scratch makes the rows follow the current mode bits, plugin mode and policy,
    // so a row can appear or vanish between two openings.
    menu->clear();
    CommandContext ctx = CommandContextFor(frame);
    uint32_t mode = MenuModeBits(ctx.isChm, ctx.isReflow, ctx.engineKind);
    std::vector<MenuRow> rows = BuildMenu(MenuTable(kind), mode, ctx.pluginMode, ctx.policy);
    // Only the File menu gets its document-dependent rows completed.
    if (kind == MenuKind::File) {
        CompleteFileMenu(rows, FileMenuInputFor(frame, ctx));
    }
    AddRows(frame, menu, rows, ctx);
}

// The key of a key event as the accelerator table names it.
std::optional<KeyChord> ChordOf(const QKeyEvent* e) {
    Qt::KeyboardModifiers m = e->modifiers();
    // Chords with the Meta key are never looked up, so no accelerator uses it.
    if (m & Qt::MetaModifier) {
        return std::nullopt;
    }
    KeyChord c;
    c.ctrl = (m & Qt::ControlModifier) != 0;
    c.shift = (m & Qt::ShiftModifier) != 0;
    c.alt = (m & Qt::AltModifier) != 0;
    bool keypad = (m & Qt::KeypadModifier) != 0;
    int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        // Letters become upper-case ASCII whatever Shift says, e.g. Qt::Key_C gives 'C'; Shift is
        // carried separately in c.shift.
        c.key = 'A' + (uint32_t)(k - Qt::Key_A);
    } else if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        // A keypad digit is offset from accel::kNumpad0, so keypad 5 gives kNumpad0 + 5, while the
        // top-row 5 gives '5'.
        c.key = (keypad ? accel::kNumpad0 : (uint32_t)'0') + (uint32_t)(k - Qt::Key_0);
    } else if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        // F1 to F12 become Fn(1) to Fn(12); Qt::Key_F5 gives Fn(5).
        c.key = accel::Fn(k - Qt::Key_F1 + 1);
    } else {
        switch (k) {
            case Qt::Key_Insert: c.key = accel::kInsert; break;
            case Qt::Key_Left: c.key = accel::kLeft; break;
            case Qt::Key_Right: c.key = accel::kRight; break;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                if (keypad) {
                    c.key = accel::kNumpadPlus;
                    break;
                }
                // Ctrl with "=" or "+" zooms in on every layout, also where
                // "+" (US) or "=" (German) is typed with Shift: that Shift
                // belongs to the character. Rotating right is then Ctrl,
                // Shift and the keypad's plus.
                c.key = accel::kPlusKey;
                c.shift = false;
                break;
            case Qt::Key_Minus: c.key = keypad ? accel::kNumpadMinus : accel::kMinusKey; break;
            case Qt::Key_Underscore:  // Shift with the "-" key
                c.key = accel::kMinusKey;
                c.shift = true;
                break;
            default:
                // Letters of other alphabets: the Latin letter of the key.
                if (c.ctrl && !c.alt) {
                    // The letter is taken from the key's scan code and is expected in lower case:
                    // 'c' becomes 'C'. Only Ctrl without Alt gets this mapping.
                    if (char letter = LatinLetterForKeyCode((int)e->nativeScanCode())) {
                        c.key = (uint32_t)(letter - 'a' + 'A');
                    }
                }
                break;
        }
    }
    // Any key not mapped above leaves the key at 0, so it has no chord and no command.
    if (c.key == 0) {
        return std::nullopt;
    }
    return c;
}

std::optional<AppCommandKey> AppKeyOf(int key) {
    switch (key) {
        case Qt::Key_Back: return AppCommandKey::BrowserBack;
        case Qt::Key_Forward: return AppCommandKey::BrowserForward;
        case Qt::Key_Refresh:
        // Refresh and Reload both give the same app command.
        case Qt::Key_Reload: return AppCommandKey::Refresh;
        case Qt::Key_Search: return AppCommandKey::Search;
        case Qt::Key_Favorites: return AppCommandKey::Favorites;
        default: return std::nullopt;
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous tab.
bool HandleTabKeys(FrameWindow* frame, const QKeyEvent* e) {
    // The keypad flag is masked out so that the comparisons below are exact; any other extra
    // modifier, such as Alt, leaves the key unhandled.
    Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
    bool backwards;
    if (e->key() == Qt::Key_Tab && m == Qt::ControlModifier) {
        backwards = false;
    } else if ((e->key() == Qt::Key_Backtab || e->key() == Qt::Key_Tab) &&
               m == (Qt::ControlModifier | Qt::ShiftModifier)) {
        backwards = true;
    } else {
        return false;
    }
    int count = (int)frame->tabs.size();
    // With fewer than two tabs the key is still consumed and nothing happens.
    if (count >= 2) {
        // A negative index (no current tab) counts as tab 0. Going back adds count - 1 to wrap
        // around: with 3 tabs, going back from 0 gives (0 + 2) % 3 = 2.
        int current = std::max(0, frame->TabIndex(frame->currentTab));
        frame->tabBar->setCurrentIndex((current + (backwards ? count - 1 : 1)) % count);
    }
    return true;
}

void HideMenuBarShownByAlt(FrameMenus* fm) {
    // Going from one menu to the next keeps it.
    if (!fm->shownByAlt || QApplication::activePopupWidget()) {
        return;
    }
    fm->shownByAlt = false;
    UpdateMenuBarVisibility(fm->frame);
}

}  // namespace

// ---- FrameMenus ----

FrameMenus::FrameMenus(FrameWindow* frame) : QObject(frame), frame(frame) {
    // Starts from the settings; while this is set, only an Alt press shows the bar (shownByAlt).
    menuHidden = !CurrentSettings().ShowMenubar;
}

bool FrameMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        // Any key press other than Alt clears this, so an Alt used in a combination never opens
        // the menu bar on its release.
        altAlone_ = e->key() == Qt::Key_Alt;
        // A handled key is accepted and filtered out, so the watched widget never sees it.
        if (HandleFrameKeyEvent(frame, e)) {
            e->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto* e = static_cast<QKeyEvent*>(event);
        // Alt pressed and released alone shows a hidden menu bar, its
        // first menu open, until the menu is left.
        if (e->key() == Qt::Key_Alt && altAlone_ && menuHidden && !frame->fullScreen && !frame->presentation &&
            !menus.empty()) {
            altAlone_ = false;
            shownByAlt = true;
            UpdateMenuBarVisibility(frame);
            // Opens the first menu in bar order, as entries are stored in BuildMenuBar.
            frame->menuBar()->setActiveAction(menus.front().second->menuAction());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- menu bar ----

void InitFrameCommands(FrameWindow* frame) {
    // The object is parented to the frame and filters both the frame and the canvas, so key events
    // sent to either pass through HandleFrameKeyEvent.
    frame->menus = new FrameMenus(frame);
    frame->installEventFilter(frame->menus);
    frame->canvas->installEventFilter(frame->menus);
    frame->canvas->onContextMenu = [frame](const QPoint& pt) {
        // The element under the point is kept until the chosen command has run, since the copy
        // commands read its value or image.
        std::unique_ptr<PageElement> element;
        std::unique_ptr<QMenu> menu(BuildCanvasContextMenu(frame, pt, &element));
        if (!menu || menu->isEmpty()) {
            return;
        }
        // exec runs a nested event loop. While it runs, the frame may be destroyed or its document
        // replaced, so the guard and the controller comparison decide whether the command still
        // applies.
        QPointer<FrameWindow> guard(frame);
        DocController* ctrl = frame->ctrl;
        QAction* chosen = menu->exec(frame->canvas->mapToGlobal(pt));
        // The document may have gone while the menu was open.
        if (guard && chosen && frame->ctrl == ctrl) {
            RunCanvasMenuCommand(frame, chosen->data().toInt(), element.get());
        }
    };
    BuildMenuBar(frame);
}

void BuildMenuBar(FrameWindow* frame) {
    FrameMenus* fm = frame->menus;
    if (!fm) {
        return;
    }
    QMenuBar* bar = frame->menuBar();
    // The old menus are deleted on return to the event loop rather than at once, and the list is
    // emptied before the new menus go in.
    bar->clear();
    for (auto& entry : fm->menus) {
        entry.second->deleteLater();
    }
    fm->menus.clear();
    CommandContext ctx = CommandContextFor(frame);
    for (MenuKind kind : MenuBarMenus(ctx.isReflow, ctx.policy)) {
        auto* menu = new QMenu(MenuText(KeepMnemonicClustersWhole(Translate(MenuTitle(kind)), MenuTitle(kind))), bar);
        bar->addMenu(menu);
        // Each menu is refilled just before it opens, so enabled and check marks match the state
        // at that moment.
        QObject::connect(menu, &QMenu::aboutToShow, fm, [frame, menu] { UpdateMenuState(frame, menu); });
        QObject::connect(menu, &QMenu::aboutToHide, fm,
                         [fm] { QTimer::singleShot(0, fm, [fm] { HideMenuBarShownByAlt(fm); }); });
        // Commands run once the menu has closed: some of them rebuild or
        // close what the menu belongs to.
        QObject::connect(menu, &QMenu::triggered, frame, [frame](QAction* action) {
            int id = action->data().toInt();
            QMetaObject::invokeMethod(
                frame, [frame, id] { DispatchCommand(frame, id); }, Qt::QueuedConnection);
        });
        // Entries keep the order of MenuBarMenus; the Alt handler opens the front one.
        fm->menus.emplace_back(kind, menu);
        // Filled now as well as on each show.
        FillMenu(frame, menu, kind);
    }
    UpdateMenuBarVisibility(frame);
}

void RebuildAllMenuBars() {
    for (FrameWindow* frame : Frames()) {
        BuildMenuBar(frame);
        // The language or the settings changed: the panes follow.
        PanesSettingsChanged(frame);
    }
}

void UpdateMenusForDocument(FrameWindow* frame) {
    // The rows depend on the document kind, so the whole bar is rebuilt rather than refreshed.
    BuildMenuBar(frame);
}

void UpdateMenuState(FrameWindow* frame, QMenu* menu) {
    if (!frame->menus) {
        return;
    }
    // Only menus of this frame's bar are refilled; any other menu is ignored.
    for (auto& [kind, m] : frame->menus->menus) {
        if (m == menu) {
            FillMenu(frame, menu, kind);
            return;
        }
    }
}

void UpdateMenuBarVisibility(FrameWindow* frame) {
    FrameMenus* fm = frame->menus;
    if (!fm) {
        return;
    }
    // Full screen and presentation hide the bar even when the settings show it; otherwise an Alt
    // press can show a hidden bar.
    bool hidden = (fm->menuHidden && !fm->shownByAlt) || frame->fullScreen || frame->presentation;
    frame->menuBar()->setVisible(!hidden);
}

QMenu* MenuOfKind(FrameWindow* frame, MenuKind kind) {
    if (!frame->menus) {
        return nullptr;
    }
    for (auto& [k, menu] : frame->menus->menus) {
        // The first menu of that kind; null when the bar lacks it.
        if (k == kind) return menu;
    }
    return nullptr;
}

// ---- state and keys ----

CommandContext CommandContextFor(FrameWindow* frame) {
    const AppSettings& s = CurrentSettings();
    CommandContext c;
    c.policy = policy::CurrentPolicies().flags;
    c.fullScreen = frame->fullScreen;
    c.presentation = frame->presentation != 0;
    c.showToolbar = s.ShowToolbar;
    c.showFavorites = s.ShowFavorites;
    c.showToc = s.ShowToc;
    c.defaultDisplayMode = (DisplayMode)s.DefaultDisplayModeValue;
    c.defaultZoom = s.DefaultZoomValue;
    // Looks at every frame, not just this one.
    for (FrameWindow* f : Frames()) {
        c.anyFrameHasTab = c.anyFrameHasTab || f->currentTab != nullptr;
    }
    if (frame->currentTab) {
        const std::string& path = frame->currentTab->filePath;
        // Folders are tested first, so pathIsFile is false for a folder.
        c.pathIsFolder = file::DirExists(path);
        c.pathIsFile = !c.pathIsFolder && file::Exists(path);
        // The mark follows the pane: a document without an outline shows none,
        // whatever the tab's preference.
        c.tocShown = frame->tocPane && frame->tocPane->shown;
    }
    DocController* ctrl = frame->ctrl;
    // Without a controller hasDocument stays false and every document field keeps its default.
    if (!ctrl) {
        return c;
    }
    c.hasDocument = true;
    c.isChm = ctrl->AsChm() != nullptr;
    c.isReflow = ctrl->AsReflow() != nullptr;
    c.displayMode = ctrl->CurrentDisplayMode();
    c.zoom = ctrl->ZoomSetting(false);
    c.canGoBack = ctrl->CanMoveInHistory(-1);
    c.canGoForward = ctrl->CanMoveInHistory(1);
    c.hasToc = ctrl->HasOutline();
    if (FixedPageModel* model = ctrl->AsFixedPage()) {
        c.isFixedPage = true;
        c.engineKind = model->engineKind();
        c.isImageCollection = model->engine()->IsImageCollection();
        c.rightToLeft = model->rightToLeft();
        // A selection counts when the canvas shows one or the model's text selection has a result.
        c.hasSelection = frame->canvas->Input().showSelection() || model->textSelection().HasResult();
    }
    return c;
}

bool HandleFrameKeyEvent(FrameWindow* frame, QKeyEvent* e) {
    // Order matters: tab keys come first, then application keys, then accelerators. An application
    // key's result is whatever DispatchCommand returns.
    if (HandleTabKeys(frame, e)) {
        return true;
    }
    if (std::optional<AppCommandKey> appKey = AppKeyOf(e->key())) {
        return DispatchCommand(frame, CommandForAppKey(*appKey));
    }
    std::optional<KeyChord> chord = ChordOf(e);
    int id = chord ? CommandForKey(*chord) : CmdNone;
    if (id == CmdNone) {
        return false;
    }
    // An accelerator is the frame's even while its command cannot run.
    DispatchCommand(frame, id);
    return true;
}

// ---- canvas context menu ----

QMenu* BuildCanvasContextMenu(FrameWindow* frame, QPoint pt, std::unique_ptr<PageElement>* element) {
    // Only fixed-page documents have a context menu; a null return makes the canvas handler show
    // nothing.
    FixedPageModel* model = frame->ctrl ? frame->ctrl->AsFixedPage() : nullptr;
    if (!model) {
        return nullptr;
    }
    // The point is in canvas coordinates, as the canvas handler gets it.
    std::unique_ptr<PageElement> el = model->ElementAtPoint(IPoint{pt.x(), pt.y()});
    CommandContext ctx = CommandContextFor(frame);
    CanvasMenuInput in;
    in.modeBits = MenuModeBits(ctx.isChm, ctx.isReflow, ctx.engineKind);
    in.pluginMode = ctx.pluginMode;
    in.policy = ctx.policy;
    if (el) {
        PageElementType type = el->GetType();
        in.overLinkWithValue = type == PageElementType::Link && !el->GetValue().empty();
        in.overCommentWithText = type == PageElementType::Comment && !el->GetValue().empty();
        in.overImage = type == PageElementType::Image;
    }
    auto* menu = new QMenu(frame);
    AddRows(frame, menu, CanvasContextMenu(in), ctx);
    // Here copying offers only what is selected.
    for (QAction* action : menu->actions()) {
        // This overrides StateOfCommand: without a selection, Copy is disabled in this menu
        // whatever the general state says.
        if (action->data().toInt() == CmdCopySelection && !ctx.hasSelection) action->setEnabled(false);
    }
    if (element) {
        *element = std::move(el);
    }
    return menu;
}

void RunCanvasMenuCommand(FrameWindow* frame, int id, PageElement* element) {
    // Without the copy permission, the copy commands silently do nothing. Every other id goes to
    // DispatchCommand.
    bool mayCopy = policy::HasPermission(policy::kCopySelection);
    switch (id) {
        case CmdCopyLinkTarget:
        case CmdCopyComment:
            if (element && mayCopy) {
                QGuiApplication::clipboard()->setText(QString::fromStdString(element->GetValue()));
            }
            break;
        case CmdCopyImage:
            if (element && mayCopy) {
                if (std::unique_ptr<RenderedBitmap> bmp = element->GetImage()) {
                    // QImage::copy makes a deep copy, so the clipboard image does not depend on
                    // bmp, which is freed at the end of this block.
                    QGuiApplication::clipboard()->setImage(ImageView(*bmp).copy());
                }
            }
            break;
        default:
            DispatchCommand(frame, id);
            break;
    }
}

// ---- language and settings ----

void ApplyUiLanguageSetting() {
    AppSettings& s = CurrentSettings();
    std::string code = s.UiLanguage.value_or("");
    // An unset or unknown language code is replaced by the detected one, and that code is written
    // back into the settings.
    if (LanguageIndex(code) < 0) {
        code = DetectUiLanguage();
        s.UiLanguage = code;
    }
    SetUiLanguage(code);
    // Rebuilds every frame's menus and panes in the new language.
    RebuildAllMenuBars();
}

void SettingsReloaded(const SettingsReloadChanges& changes) {
    if (changes.uiLanguageChanged) {
        // ApplyUiLanguageSetting already rebuilds every menu bar; the return avoids a second
        // rebuild.
        ApplyUiLanguageSetting();
        return;
    }
    RebuildAllMenuBars();
}
