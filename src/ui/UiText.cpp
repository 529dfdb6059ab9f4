#include "ui/UiText.h"

QString Tr(const char* english) {
    return QString::fromUtf8(english);
}
