#include "ui/UiText.h"

#include "app/Translations.h"

QString Tr(const char* english) {
    return QString::fromUtf8(Translate(english));
}

QString TrFormat(const char* english, const std::vector<std::string>& values) {
    return QString::fromStdString(FillPlaceholders(Translate(english), values));
}
