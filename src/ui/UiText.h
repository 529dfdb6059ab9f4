// User-interface texts: every text shown goes through Tr(), keyed by its
// English form.
#pragma once

#include <QString>
#include <string>
#include <vector>

QString Tr(const char* english);
// The translated format with its %s/%d placeholders filled in order.
QString TrFormat(const char* english, const std::vector<std::string>& values);
