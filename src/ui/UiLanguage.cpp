#include "ui/UiLanguage.h"

#include <QApplication>

#include "app/SettingsStore.h"
#include "app/Translations.h"
#include "ui/Canvas.h"
#include "ui/FrameWindow.h"

void ApplyUiLanguageToWindows() {
    Qt::LayoutDirection dir = IsUiRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    if (QApplication::layoutDirection() != dir) {
        // Propagates to every widget that has not set its own direction.
        QApplication::setLayoutDirection(dir);
    }
    for (FrameWindow* frame : Frames()) {
        // The title's order of file and program name follows the direction.
        for (auto& tab : frame->tabs) {
            UpdateTitle(tab.get(), false);
        }
        frame->canvas->update();
    }
}

bool ReloadSettingsAndApply() {
    SettingsReloadChanges changes;
    if (!GlobalSettingsStore().ReloadIfChanged(&changes)) {
        return false;
    }
    const AppSettings& s = CurrentSettings();
    // Loading has already replaced an unknown code by a detected language.
    if (changes.uiLanguageChanged && s.UiLanguage && SetUiLanguage(*s.UiLanguage)) {
        ApplyUiLanguageToWindows();
    }
    return true;
}
