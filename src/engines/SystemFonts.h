// Finds installed fonts for documents that name fonts without embedding
// them, through fontconfig.
//
// Threading: safe from any thread (fontconfig calls are serialised).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SystemFontFile {
    std::string path;
    int index = 0;  // face index inside the file
};

// `pdfName` is a font name as documents write it ("ABCDEF+Arial,Bold",
// "TimesNewRomanPS-BoldItalicMT"). Only a font of the same family is
// returned: a look-alike from another family is left to the caller's own
// substitutes, which are chosen for matching metrics.
std::optional<SystemFontFile> FindSystemFont(const std::string& pdfName, bool bold, bool italic);

// A font of `family` or of a family fontconfig's configuration declares a
// stand-in for it (metric-compatible aliases such as "Times New Roman" to
// "Liberation Serif"). Families fontconfig only reaches through a generic
// default ("serif") do not count, so callers can pick their own fallback.
// With `anyMatch` set, whatever fontconfig answers is taken: for generic
// names and last resorts.
std::optional<SystemFontFile> FindFontForFamily(const std::string& family, bool bold, bool italic,
                                                bool anyMatch = false);

// A font covering a CJK language: "ja", "ko", "zh-cn" or "zh-tw".
std::optional<SystemFontFile> FindSystemCjkFont(const std::string& lang, bool serif);

// The installed fonts fontconfig ranks for a family, style and language,
// best first (FcFontSort), trimmed to those that add characters the better
// ones lack. Asked per character, it names the font to draw a character
// with that the family's own font lacks.
class FontFallbackList {
  public:
    // Never null; an empty list when fontconfig cannot start. `lang` is a
    // BCP 47 tag such as "ar" or "zh-CN", or empty.
    static std::unique_ptr<FontFallbackList> Create(const std::string& family, bool bold, bool italic,
                                                    const std::string& lang);
    ~FontFallbackList();
    FontFallbackList(const FontFallbackList&) = delete;
    FontFallbackList& operator=(const FontFallbackList&) = delete;

    // The first font of the list whose character set holds `cp`; none when
    // no installed font has it.
    std::optional<SystemFontFile> FirstHolding(char32_t cp) const;
    size_t Size() const { return fonts_.size(); }

  private:
    FontFallbackList() = default;
    struct Entry {
        SystemFontFile file;
        void* charset = nullptr;  // FcCharSet, referenced
    };
    std::vector<Entry> fonts_;
};

// Reads fontconfig's configuration and font caches now, so that the first
// font lookup (ours, or the toolkit's for the window's text) finds them
// ready. Meant for a background thread at start-up.
void WarmUpSystemFonts();
