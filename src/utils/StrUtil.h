// String helpers: UTF-8 / UTF-16 conversion, ASCII case-insensitive tests,
// lenient number parsing and natural-order comparison.
#pragma once

#include <string>
#include <string_view>

namespace str {

// Invalid sequences become U+FFFD; conversion never fails.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// Text in a single-byte code page known to iconv ("CP437", "CP1252", ...)
// as UTF-8; unmappable bytes become U+FFFD.
std::string LegacyToUtf8(std::string_view raw, const char* codePage);

char16_t ToLowerAscii(char16_t c);
bool EqualsI(std::string_view a, std::string_view b);
bool StartsWithI(std::string_view s, std::string_view prefix);
bool EndsWithI(std::string_view s, std::string_view suffix);
std::string ToLowerAscii(std::string_view s);

// Like C's atoi: optional white space and sign, then the leading decimal
// digits; 0 when there are none. Saturates instead of overflowing.
int ParseLeadingInt(std::string_view s);
// True only when s is an optional "-" followed by decimal digits and nothing else.
bool ParseInt(std::string_view s, int& out);

bool IsWhiteSpace(char16_t c);

// Natural-order comparison: runs of digits compare by value, letters and
// digits case-insensitively, white space is skipped. <0, 0 or >0.
int NaturalCompare(std::u16string_view a, std::u16string_view b);
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace str
