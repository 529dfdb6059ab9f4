#include "ui/UiText.h"

#include "app/Translations.h"

QString Tr(const char* english) {
    return QString::fromUtf8(Translate(english));
}
