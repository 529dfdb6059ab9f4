// Windows code pages on Linux: conversion to UTF-8 and UTF-16 through iconv,
// and guessing the code page of undeclared text through uchardet.
//
// Code pages are numbered as on Windows: 0 stands for the system's ANSI code
// page (CP1252 here), 65001 for UTF-8, 1200/1201 for UTF-16 LE/BE, 1250 to
// 1258 and the DOS and Asian code pages by their own numbers; ISO-8859 and
// KOI8 have their 28xxx and 20xxx numbers.
//
// Threading: every function is reentrant (each call opens its own converter).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

constexpr unsigned kUtf8 = 65001;

// The iconv name of a code page in our table, or nullptr; conversions try
// "CPnnnn" for numbers outside it.
const char* IconvName(unsigned codePage);

// Bytes the converter cannot map become U+FFFD, as the Windows routine does
// for invalid UTF-8 and unassigned code-page bytes. Nothing only when the
// code page is unknown.
std::optional<std::u16string> ToUtf16(std::string_view bytes, unsigned codePage);
std::optional<std::string> ToUtf8(std::string_view bytes, unsigned codePage);

// The UTF-8 form of each of the 256 bytes of a single-byte code page, or
// nothing when the code page is unknown or uses multi-byte sequences.
// Converting through the table keeps a simple map from old to new offsets.
std::optional<std::array<std::string, 256>> SingleByteTable(unsigned codePage);

// The same table in a form fast to convert with: each byte's UTF-8 sequence
// (at most 3 bytes, padded to 4 so one 4-byte copy writes it) and its length.
struct Utf8Table {
    char bytes[256][4];
    uint8_t len[256];
    // Bytes below 128 stay themselves and bytes above never become ASCII, so
    // ASCII markup can be read before converting.
    bool keepsAscii;
};

// Built once per code page and kept for the process; nullptr where
// SingleByteTable gives nothing.
const Utf8Table* SingleByteUtf8Table(unsigned codePage);

// The most likely code page of the bytes, or 0 when the detector cannot tell.
// Pure ASCII answers 0 as well: every code page we fall back to reads it.
unsigned Detect(std::string_view bytes);

}  // namespace codepage
