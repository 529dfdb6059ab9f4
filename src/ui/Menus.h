// A frame's menu bar, its canvas context menu and its keyboard accelerators,
// built from the tables of app/MenuDefs.h and app/Accelerators.h. Every
// command, wherever it comes from, goes to DispatchCommand
// (CommandDispatch.cpp), which hands it to the part that carries it out.
//
// Key precedence: a text field keeps the keys it handles (they never reach
// the frame); on the canvas the accelerators and the frame's tab keys come
// before the canvas's own keys; keys that a child ignores reach the frame
// and are tried as accelerators there.
//
// Threading: UI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <vector>

#include "app/Commands.h"
#include "app/MenuDefs.h"

class FrameWindow;
class QKeyEvent;
class QMenu;
class PageElement;
struct SettingsReloadChanges;

// The per-frame menu state; owned by the frame (a child object).
class FrameMenus : public QObject {
    Q_OBJECT
  public:
    explicit FrameMenus(FrameWindow* frame);

    FrameWindow* frame;
    // The menus of the bar, in order.
    std::vector<std::pair<MenuKind, QMenu*>> menus;
    // The user hid the menu bar (ShowMenubar off, or the command).
    bool menuHidden = false;
    // The Alt key showed the hidden menu bar until the menu is left.
    bool shownByAlt = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool altAlone_ = false;
};

// Gives a new frame its menu bar and key handling.
void InitFrameCommands(FrameWindow* frame);
// Builds the menu bar again: after the document kind or the language
// changed, or the settings were reloaded.
void BuildMenuBar(FrameWindow* frame);
void RebuildAllMenuBars();
// The document shown changed: the menus follow its kind.
void UpdateMenusForDocument(FrameWindow* frame);
// Fills a menu of the bar with its rows for the frame as it is now, with
// their enabled and checked states. Runs each time the menu opens.
void UpdateMenuState(FrameWindow* frame, QMenu* menu);
// Attached unless the user hid it, or the frame is in full screen or
// presentation.
void UpdateMenuBarVisibility(FrameWindow* frame);
// The menu of the bar of that kind, or null when the bar has none.
QMenu* MenuOfKind(FrameWindow* frame, MenuKind kind);

// The plain description of the frame that the enabling rules read.
CommandContext CommandContextFor(FrameWindow* frame);
// Carries out a command for the frame; false when it is unknown, not
// enabled now, or did nothing.
bool DispatchCommand(FrameWindow* frame, int id);
// A key event that reached the frame or its canvas: true when it was an
// accelerator or one of the frame's keys, and was handled.
bool HandleFrameKeyEvent(FrameWindow* frame, QKeyEvent* e);

// The canvas's context menu for a canvas point (null when none opens
// there); the caller runs it. `element` receives the element under the
// point, which copying a link, comment or image needs.
QMenu* BuildCanvasContextMenu(FrameWindow* frame, QPoint pt, std::unique_ptr<PageElement>* element);
// Carries out a chosen row of the canvas menu.
void RunCanvasMenuCommand(FrameWindow* frame, int id, PageElement* element);

// The language of the UiLanguage setting becomes current and every menu is
// built again in it.
void ApplyUiLanguageSetting();
// After the settings file was read again.
void SettingsReloaded(const SettingsReloadChanges& changes);
