// The English catalogue of user-interface texts.
//
// Threading: constant data, any thread.
#pragma once

#include <cstddef>

constexpr size_t kCatalogueSize = 243;

// kCatalogueSize zero-terminated UTF-8 strings, in catalogue order.
const char* const* EnglishCatalogue();
