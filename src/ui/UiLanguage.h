// Following the user-interface language in the windows: the layout direction
// and the texts of open frames, at start-up and when the settings file brings
// another UiLanguage.
//
// Threading: UI thread only.
#pragma once

// Sets the application's layout direction for the current language (right
// to left for Arabic, Hebrew, Kurdish and Persian) and relabels every frame:
// its title and what its canvas draws. Call after SetUiLanguage.
void ApplyUiLanguageToWindows();

// Reloads the settings file when it changed on disk; a new UiLanguage is made
// current and applied to the windows. False when the file could not be read.
bool ReloadSettingsAndApply();
