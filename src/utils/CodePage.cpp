#include "utils/CodePage.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "utils/StrUtil.h"

namespace {

static_assert(std::endian::native == std::endian::little, "char16_t is filled from UTF-16LE");

// Windows code page numbers with their iconv names and the names uchardet
// gives the same encoding.
struct CodePageName {
    unsigned codePage;
    const char* iconv;
    const char* detector;  // nullptr: the detector never answers it
};

constexpr CodePageName kNames[] = {
    {437, "CP437", nullptr},
    {737, "CP737", "CP737"},
    {850, "CP850", nullptr},
    {852, "CP852", "IBM852"},
    {855, "IBM855", "IBM855"},
    {866, "CP866", "IBM866"},
    {874, "CP874", "TIS-620"},
    {932, "CP932", "SHIFT_JIS"},
    {936, "CP936", nullptr},
    {949, "CP949", "EUC-KR"},
    {950, "CP950", "BIG5"},
    {1200, "UTF-16LE", "UTF-16LE"},
    {1201, "UTF-16BE", "UTF-16BE"},
    {1250, "CP1250", "WINDOWS-1250"},
    {1251, "CP1251", "WINDOWS-1251"},
    {1252, "CP1252", "WINDOWS-1252"},
    {1253, "CP1253", "WINDOWS-1253"},
    {1254, "CP1254", "WINDOWS-1254"},
    {1255, "CP1255", "WINDOWS-1255"},
    {1256, "CP1256", "WINDOWS-1256"},
    {1257, "CP1257", "WINDOWS-1257"},
    {1258, "CP1258", "WINDOWS-1258"},
    {10000, "MACINTOSH", nullptr},
    {10007, "MAC-CYRILLIC", "MAC-CYRILLIC"},
    {10029, "MAC-CENTRALEUROPE", "MAC-CENTRALEUROPE"},
    {20866, "KOI8-R", "KOI8-R"},
    {21866, "KOI8-U", nullptr},
    {28591, "ISO-8859-1", "ISO-8859-1"},
    {28592, "ISO-8859-2", "ISO-8859-2"},
    {28593, "ISO-8859-3", "ISO-8859-3"},
    {28594, "ISO-8859-4", "ISO-8859-4"},
    {28595, "ISO-8859-5", "ISO-8859-5"},
    {28596, "ISO-8859-6", "ISO-8859-6"},
    {28597, "ISO-8859-7", "ISO-8859-7"},
    {28598, "ISO-8859-8", "ISO-8859-8"},
    {28599, "ISO-8859-9", "ISO-8859-9"},
    {28603, "ISO-8859-13", "ISO-8859-13"},
    {28605, "ISO-8859-15", "ISO-8859-15"},
    {50220, "ISO-2022-JP", "ISO-2022-JP"},
    {50225, "ISO-2022-KR", "ISO-2022-KR"},
    {51932, "EUC-JP", "EUC-JP"},
    {51950, "EUC-TW", "EUC-TW"},
    {52936, "HZ", "HZ-GB-2312"},
    {54936, "GB18030", "GB18030"},
    {65001, "UTF-8", "UTF-8"},
};

struct IconvCloser {
    void operator()(void* cd) const { iconv_close((iconv_t)cd); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr OpenConverter(const char* to, unsigned codePage) {
    // Code pages outside the table may still be known to iconv as "CPnnnn".
    char fallback[24];
    const char* from = codepage::IconvName(codePage);
    if (!from) {
        std::snprintf(fallback, sizeof(fallback), "CP%u", codePage);
        from = fallback;
    }
    iconv_t cd = iconv_open(to, from);
    return IconvPtr(cd == (iconv_t)-1 ? nullptr : (void*)cd);
}

// Runs the converter over all bytes; a byte it cannot take becomes
// `replacement` and conversion goes on after it.
template <typename Out>
void Convert(void* cd, std::string_view bytes, Out& out, std::string_view replacement) {
    using Unit = typename Out::value_type;
    char buf[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    auto flush = [&](char* o) {
        out.append((const Unit*)buf, (size_t)(o - buf) / sizeof(Unit));
    };
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof(buf);
        size_t r = iconv((iconv_t)cd, &in, &inLeft, &o, &outLeft);
        flush(o);
        if (r == (size_t)-1 && errno != E2BIG) {
            out.append((const Unit*)replacement.data(), replacement.size() / sizeof(Unit));
            in++;  // EILSEQ or EINVAL: skip one byte
            inLeft--;
        }
    }
    // Some converters (CP1255, CP1258) hold back a base letter in case a
    // combining mark follows.
    char* o = buf;
    size_t outLeft = sizeof(buf);
    iconv((iconv_t)cd, nullptr, nullptr, &o, &outLeft);
    flush(o);
}

// The detector reads about 15 MB/s, and only bytes above 127 tell code
// pages apart: it gets the lines that hold such bytes, up to this much.
constexpr size_t kDetectSample = 16 << 10;

std::string NonAsciiLines(std::string_view bytes, size_t limit) {
    std::string sample;
    size_t lineStart = 0;
    bool nonAscii = false;
    for (size_t i = 0; i < bytes.size() && sample.size() < limit; i++) {
        unsigned char c = (unsigned char)bytes[i];
        nonAscii |= c >= 0x80;
        if (c == '\n' || i + 1 == bytes.size()) {
            if (nonAscii) {
                sample.append(bytes.substr(lineStart, std::min(i + 1 - lineStart, limit - sample.size())));
            }
            lineStart = i + 1;
            nonAscii = false;
        }
    }
    return sample;
}

}  // namespace

namespace codepage {

const char* IconvName(unsigned codePage) {
    if (codePage == 0) codePage = 1252;
    for (const CodePageName& n : kNames) {
        if (n.codePage == codePage) return n.iconv;
    }
    return nullptr;
}

std::optional<std::u16string> ToUtf16(std::string_view bytes, unsigned codePage) {
    if (codePage == kUtf8) return str::ToUtf16(bytes);
    IconvPtr cd = OpenConverter("UTF-16LE", codePage);
    if (!cd) return std::nullopt;
    std::u16string out;
    out.reserve(bytes.size());
    static const char16_t kReplacement[] = u"\uFFFD";
    Convert(cd.get(), bytes, out, std::string_view((const char*)kReplacement, 2));
    return out;
}

const Utf8Table* SingleByteUtf8Table(unsigned codePage) {
    static std::mutex mutex;
    static std::map<unsigned, std::unique_ptr<Utf8Table>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tables.find(codePage);
    if (it != tables.end()) return it->second.get();
    std::unique_ptr<Utf8Table> compact;
    if (auto table = SingleByteTable(codePage)) {
        compact = std::make_unique<Utf8Table>();
        compact->keepsAscii = true;
        for (int i = 0; i < 256; i++) {
            const std::string& u = (*table)[i];
            compact->len[i] = (uint8_t)std::min<size_t>(u.size(), 4);
            memset(compact->bytes[i], 0, 4);
            memcpy(compact->bytes[i], u.data(), compact->len[i]);
            bool same = i < 0x80 ? u.size() == 1 && u[0] == (char)i
                                 : !u.empty() && (unsigned char)u[0] >= 0x80;
            compact->keepsAscii &= same;
        }
    }
    return tables.emplace(codePage, std::move(compact)).first->second.get();
}

std::optional<std::string> ToUtf8(std::string_view bytes, unsigned codePage) {
    if (codePage == kUtf8) return str::ToUtf8(str::ToUtf16(bytes));
    if (const Utf8Table* table = SingleByteUtf8Table(codePage)) {
        // A table lookup per byte is several times faster than iconv: size
        // the output, then copy each byte's sequence as one 4-byte store
        // into an output with 4 bytes of slack.
        size_t total = 0;
        for (unsigned char c : bytes) total += table->len[c];
        std::string out(total + 4, '\0');
        char* o = out.data();
        for (unsigned char c : bytes) {
            memcpy(o, table->bytes[c], 4);
            o += table->len[c];
        }
        out.resize(total);
        return out;
    }
    IconvPtr cd = OpenConverter("UTF-8", codePage);
    if (!cd) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    Convert(cd.get(), bytes, out, "\xEF\xBF\xBD");
    return out;
}

std::optional<std::array<std::string, 256>> SingleByteTable(unsigned codePage) {
    char all[256];
    for (int i = 0; i < 256; i++) all[i] = (char)i;
    auto wide = ToUtf16(std::string_view(all, 256), codePage);
    // A multi-byte code page joins lead and trail bytes into fewer units;
    // a single-byte one gives exactly one unit per byte.
    if (!wide || wide->size() != 256) return std::nullopt;
    std::array<std::string, 256> table;
    for (int i = 0; i < 256; i++) table[i] = str::ToUtf8(std::u16string_view(wide->data() + i, 1));
    return table;
}

unsigned Detect(std::string_view bytes) {
    std::string sample = NonAsciiLines(bytes, kDetectSample);
    if (sample.empty()) return 0;
    uchardet_t ud = uchardet_new();
    if (!ud) return 0;
    unsigned result = 0;
    if (uchardet_handle_data(ud, sample.data(), sample.size()) == 0) {
        uchardet_data_end(ud);
        const char* name = uchardet_get_charset(ud);
        for (const CodePageName& n : kNames) {
            if (name && n.detector && str::EqualsI(name, n.detector)) {
                result = n.codePage;
                break;
            }
        }
    }
    uchardet_delete(ud);
    return result;
}

}  // namespace codepage
