/*
 * Applies command-line choices on top of the loaded settings and turns settings into the value
 * bundles other modules take (bench, ebook font, layout). ApplySettingsOverrides sets the direct
 * options first, then OverrideWalker replays the deferred option words in order, so a later word
 * overrides an earlier one. ApplyUiLanguage picks the language and activates it.
 */
#include "app/StartupSettings.h"

#include "display/CanvasPaint.h"

#include "app/Translations.h"
#include "utils/StrUtil.h"

namespace {

// Walks the deferred option words; each option is followed by its values,
// as the command-line parser recorded them.
class OverrideWalker {
  public:
    OverrideWalker(const std::vector<std::string>& words, AppSettings& s) : w_(words), s_(s) {}

    void Run() {
        while (i_ < w_.size()) {
            // Each word not consumed as a value is treated as an option; an unknown word is
            // skipped alone.
            Apply(w_[i_++]);
        }
    }

  private:
    // Claims the next count words as Arg(0..count-1). When too few remain, it consumes the rest
    // and fails: {"-bgcolor"} with no value applies nothing and ends the walk.
    bool Take(size_t count) {
        if (i_ + count > w_.size()) {
            i_ = w_.size();
            return false;
        }
        args_ = &w_[i_];
        i_ += count;
        return true;
    }
    const std::string& Arg(size_t k) const { return args_[k]; }
    static void SetColor(ColorValue& target, const std::string& text) {
        if (std::optional<uint32_t> c = ParseColor(text)) {
            target = *c;  // unchanged when the text is not a colour
        }
    }
    void Apply(const std::string& opt);

    const std::vector<std::string>& w_;
    AppSettings& s_;
    size_t i_ = 0;
    // Points into w_ at the words claimed by the latest Take; valid only for the Apply call that
    // took them.
    const std::string* args_ = nullptr;
};

void OverrideWalker::Apply(const std::string& opt) {
    auto is = [&](const char* name) { return str::EqualsI(opt, name); };
    ForwardSearch& fs = s_.ForwardSearch;
    if (is("-esc-to-exit")) {
        s_.EscToExit = true;
    } else if ((is("-bgcolor") || is("-bg-color")) && Take(1)) {
        SetColor(s_.MainWindowBackground, Arg(0));
    } else if (is("-set-color-range") && Take(2)) {
        SetColor(s_.FixedPageUI.TextColor, Arg(0));
        SetColor(s_.FixedPageUI.BackgroundColor, Arg(1));
    } else if (is("-fwdsearch-offset") && Take(1)) {
        fs.HighlightOffset = str::ParseLeadingInt(Arg(0));
        s_.EnableTeXEnhancements = true;
    } else if (is("-fwdsearch-width") && Take(1)) {
        fs.HighlightWidth = str::ParseLeadingInt(Arg(0));
        s_.EnableTeXEnhancements = true;
    } else if (is("-fwdsearch-color") && Take(1)) {
        SetColor(fs.HighlightColor, Arg(0));
        s_.EnableTeXEnhancements = true;
    } else if (is("-fwdsearch-permanent") && Take(1)) {
        fs.HighlightPermanent = str::ParseLeadingInt(Arg(0)) != 0;
        s_.EnableTeXEnhancements = true;
    } else if (is("-manga-mode") && Take(1)) {
        // Only "true" (any case) or "1" enable manga mode; any other value disables it.
        s_.ComicBookUI.CbxMangaMode = str::EqualsI(Arg(0), "true") || Arg(0) == "1";
    }
}

}  // namespace

void ApplySettingsOverrides(const StartupOptions& opts, AppSettings& settings) {
    if (opts.inverseSearchCommand) {
        settings.InverseSearchCmdLine = *opts.inverseSearchCommand;
        settings.EnableTeXEnhancements = true;
    }
    // Always overwritten, so it is false when the option was not given.
    settings.FixedPageUI.ColorsInverted = opts.invertColors;
    SetDebugShowLinks(opts.debugShowLinks);
    // Runs after the direct settings, so a deferred colour option applies last.
    OverrideWalker(opts.settingsOverrides, settings).Run();
}

void ApplyUiLanguage(const StartupOptions& opts, AppSettings& settings) {
    // The command line wins over the file.
    if (opts.uiLanguageCode) {
        settings.UiLanguage = *opts.uiLanguageCode;
    }
    // A missing or unknown code falls back to the detected language.
    if (!settings.UiLanguage || LanguageIndex(*settings.UiLanguage) < 0) {
        settings.UiLanguage = DetectUiLanguage();
    }
    SetUiLanguage(*settings.UiLanguage);
}

BenchSettings BenchSettingsFromAppSettings(const AppSettings& settings) {
    BenchSettings b;
    b.ebookUseFixedPageUI = settings.EbookUI.UseFixedPageUI;
    b.chmUseFixedPageUI = settings.ChmUI.UseFixedPageUI;
    b.ebookFontName = settings.EbookUI.FontName.value_or("");
    b.ebookFontSize = settings.EbookUI.FontSize;
    return b;
}

EbookDefaultFont EbookDefaultFontFromSettings(const AppSettings& settings) {
    // The size is scaled by 0.8: a FontSize of 12 gives 9.6.
    return {settings.EbookUI.FontName.value_or(""), settings.EbookUI.FontSize * 0.8f};
}

LayoutSettings LayoutSettingsFromAppSettings(const AppSettings& settings) {
    auto margin = [](const Margins& m) { return WindowMargin{m.Top, m.Right, m.Bottom, m.Left}; };
    auto spacing = [](const Spacing& s) { return PageSpacing{s.Dx, s.Dy}; };
    LayoutSettings l;
    l.windowMargin = margin(settings.FixedPageUI.WindowMargin);
    l.pageSpacing = spacing(settings.FixedPageUI.PageSpacing);
    l.comicWindowMargin = margin(settings.ComicBookUI.WindowMargin);
    l.comicPageSpacing = spacing(settings.ComicBookUI.PageSpacing);
    l.zoomLevels = settings.ZoomLevels;
    l.zoomIncrement = settings.ZoomIncrement;
    int mode = settings.DefaultDisplayModeValue;
    // Any value outside 0–6 falls back to Automatic.
    l.defaultDisplayMode = mode >= 0 && mode <= 6 ? (DisplayMode)mode : DisplayMode::Automatic;
    l.defaultZoom = settings.DefaultZoomValue;
    l.rememberStatePerDocument = settings.RememberStatePerDocument;
    return l;
}
