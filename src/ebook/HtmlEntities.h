// Character references of HTML and XML: the entity-name table, decoding of
// "&name;", "&#123;" and "&#x7b;" into UTF-8, and the conversion of code-page
// bytes into UTF-16 with references resolved.
//
// Threading: all functions are reentrant; the table is constant.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class Allocator;

// Case-sensitive, without the trailing ';'. The code point, or -1.
int LookupEntity(const char* name, size_t len);
inline int LookupEntity(std::string_view s) { return LookupEntity(s.data(), s.size()); }
// Wide names: at most 8 characters, all ASCII; -1 otherwise.
int LookupEntity(const char16_t* name, size_t len);

struct ResolvedEntity {
    int codepoint = 0;
    size_t consumed = 0;  // bytes of `text` that belong to the reference
};

// Decodes one reference from the bytes right after an "&": "#" decimal,
// "#x" hexadecimal or a name, each with an optional ";".
std::optional<ResolvedEntity> ResolveEntity(const char* text, size_t len);

// Appends the UTF-8 form of `cp` (1 to 4 bytes) to `out` and returns the
// number of bytes written. Values that are not characters (0, negative,
// surrogates, above U+10FFFF) are written as U+FFFD.
size_t EncodeUtf8(int cp, char* out);

// Returns `begin` itself when [begin, end) holds no "&"; otherwise a new
// NUL-terminated copy with every decodable reference replaced by UTF-8. The
// copy comes from `alloc`, or from malloc() when `alloc` is null; then the
// caller frees it with free(). Tell the two results apart by comparing the
// pointer with `begin`.
const char* ResolveEntities(const char* begin, const char* end, Allocator* alloc);

// Always a decoded copy.
std::string ResolveEntities(std::string_view text);

// Converts NUL-terminated bytes of a Windows code page (0: the system code
// page, CP1252 here; 65001: UTF-8; 1250 to 1258 and whatever else iconv
// knows as "CPnnnn") to UTF-16 and resolves "&#n;", "&#xh;" and short named
// references. Nothing for null input or an unknown code page.
std::optional<std::u16string> DecodeWithEntities(const char* s, unsigned codePage);
