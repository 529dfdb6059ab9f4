#include "ui/UiText.h"

#include "app/Translations.h"

QString Tr(const char* english) {
    return QString::fromUtf8(Translate(english));
}

QString TrFormat(const char* english, const std::vector<std::string>& values) {
    if (!IsUiRightToLeft()) {
        return QString::fromStdString(FillPlaceholders(Translate(english), values));
    }
    // File names and numbers are left-to-right runs inside a right-to-left
    // sentence; isolated, they keep their own order ("/a/b.pdf" would
    // otherwise show its leading slash at the far end).
    std::vector<std::string> isolated;
    for (const std::string& v : values) {
        isolated.push_back("\u2068" + v + "\u2069");  // FIRST STRONG ISOLATE ... POP
    }
    return QString::fromStdString(FillPlaceholders(Translate(english), isolated));
}
