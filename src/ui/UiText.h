// User-interface texts: every text shown goes through Tr(), keyed by its
// English form.
#pragma once

#include <QString>

QString Tr(const char* english);
