// Typed records read from and written to bracket text through tables of
// fields. A record is a plain struct; its RecordSchema lists the fields in
// file order with their kind, default and where the member lives.
//
// Threading: the tables are constant; reading and writing keep no shared
// state. Records themselves are not synchronised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/BracketTree.h"

// Bits 0-7 red, 8-15 green, 16-23 blue, 24-31 alpha; alpha 0 means the text
// held no alpha component.
using ColorValue = uint32_t;
using OptText = std::optional<std::string>;

enum class FieldKind {
    Nested,      // embedded record, written as a `Name [` block
    NestedList,  // std::vector<std::unique_ptr<Record>>, a block of `[` blocks
    Inline,      // embedded record, written on one line
    Bool,
    Color,
    Float,
    Int,
    WideText,  // OptText. Paths and user texts: UTF-8 in memory, as in the file
    Utf8Text,  // OptText
    ColorList,
    FloatList,
    IntList,
    TextList,  // std::vector<std::string>, items quoted as needed
    Comment,   // no member; a comment line, or an empty line without text
    Unsaved,   // embedded record never read or written; keeps its defaults
};

struct RecordSchema;

// Type-erased access to a NestedList member.
struct ListOps {
    size_t (*size)(const void* list);
    void* (*at)(void* list, size_t i);
    void* (*append)(void* list);  // a new default-constructed element
    void (*clear)(void* list);
};

struct FieldSpec {
    const char* name;  // "" for comments
    FieldKind kind;
    void* (*member)(void* record) = nullptr;
    int64_t value = 0;               // default of Bool, Int, Color
    const char* text = nullptr;      // default text, or the comment's text
    const RecordSchema* sub = nullptr;  // Nested, NestedList, Inline, Unsaved
    const ListOps* list = nullptr;      // NestedList
};

struct RecordSchema {
    std::span<const FieldSpec> fields;
    size_t recordSize;
};

// Reads a color value: "#" and four two-digit hex components (alpha, red,
// green, blue) or three (red, green, blue; alpha 0). Anything else gives 0.
constexpr ColorValue ParseColorValue(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    auto components = [&](int count, uint32_t* out) {
        for (int i = 0; i < count; i++) {
            size_t at = 1 + 2 * (size_t)i;
            if (at + 1 >= s.size()) return false;
            int h = hex(s[at]), l = hex(s[at + 1]);
            if (h < 0 || l < 0) return false;
            out[i] = (uint32_t)(h * 16 + l);
        }
        return true;
    };
    if (s.empty() || s[0] != '#') {
        return 0;
    }
    uint32_t c[4] = {};
    if (s.size() >= 9 && components(4, c)) {
        return c[1] | (c[2] << 8) | (c[3] << 16) | (c[0] << 24);
    }
    if (s.size() >= 7 && components(3, c)) {
        return c[0] | (c[1] << 8) | (c[2] << 16);
    }
    return 0;
}

// Fills a default-constructed record from `node` (null: defaults only).
void ReadRecordInto(const RecordSchema& schema, void* record, const BracketNode* node);
// The record as bracket text: UTF-8 byte-order mark, CR LF line ends, one TAB
// per level. Entries of `previousText` that the schema does not account for
// are written again after each record's last field.
std::string WriteRecordText(const RecordSchema& schema, const void* record,
                            std::optional<std::string_view> previousText);

template <class T>
std::unique_ptr<T> ReadRecord(const RecordSchema& schema, const BracketNode* node) {
    auto rec = std::make_unique<T>();
    if (schema.recordSize == sizeof(T)) {
        ReadRecordInto(schema, rec.get(), node);
    }
    return rec;
}

template <class T>
std::string WriteRecord(const RecordSchema& schema, const T& record,
                        std::optional<std::string_view> previousText) {
    if (schema.recordSize != sizeof(T)) {
        return {};
    }
    return WriteRecordText(schema, &record, previousText);
}

// Value encodings, shared with code that reads single values.
bool ParseBracketBool(std::string_view s);
int ParseBracketInt(std::string_view s);
float ParseBracketFloat(std::string_view s);
std::string FormatBracketFloat(float f);
std::string FormatBracketColor(ColorValue c);
std::string EscapeBracketText(std::string_view s);
std::string UnescapeBracketText(std::string_view s);

// Builders for schema tables. Each checks at compile time that the member
// has the type its kind needs.
namespace schema {

template <class T>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
    using Record = R;
    using Type = M;
};

template <auto MP>
void* MemberAt(void* record) {
    using R = typename MemberOf<decltype(MP)>::Record;
    return &(static_cast<R*>(record)->*MP);
}

template <auto MP, class Expected>
constexpr void CheckType() {
    static_assert(std::is_same_v<typename MemberOf<decltype(MP)>::Type, Expected>,
                  "member type does not fit the field kind");
}

template <class E>
inline constexpr ListOps kListOpsFor = {
    [](const void* l) { return static_cast<const std::vector<std::unique_ptr<E>>*>(l)->size(); },
    [](void* l, size_t i) -> void* {
        return (*static_cast<std::vector<std::unique_ptr<E>>*>(l))[i].get();
    },
    [](void* l) -> void* {
        auto& v = *static_cast<std::vector<std::unique_ptr<E>>*>(l);
        v.push_back(std::make_unique<E>());
        return v.back().get();
    },
    [](void* l) { static_cast<std::vector<std::unique_ptr<E>>*>(l)->clear(); },
};

template <class R>
constexpr RecordSchema Record(std::span<const FieldSpec> fields) {
    return RecordSchema{fields, sizeof(R)};
}

constexpr FieldSpec Comment(const char* text = nullptr) {
    return FieldSpec{"", FieldKind::Comment, nullptr, 0, text};
}

template <auto MP>
constexpr FieldSpec Bool(const char* name, bool def) {
    CheckType<MP, bool>();
    return FieldSpec{name, FieldKind::Bool, &MemberAt<MP>, def ? 1 : 0};
}
template <auto MP>
constexpr FieldSpec Int(const char* name, int def) {
    CheckType<MP, int>();
    return FieldSpec{name, FieldKind::Int, &MemberAt<MP>, def};
}
template <auto MP>
constexpr FieldSpec Color(const char* name, const char* def) {
    CheckType<MP, ColorValue>();
    return FieldSpec{name, FieldKind::Color, &MemberAt<MP>, ParseColorValue(def)};
}
template <auto MP>
constexpr FieldSpec Float(const char* name, const char* def) {
    CheckType<MP, float>();
    return FieldSpec{name, FieldKind::Float, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec WideText(const char* name, const char* def = nullptr) {
    CheckType<MP, OptText>();
    return FieldSpec{name, FieldKind::WideText, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec Utf8Text(const char* name, const char* def = nullptr) {
    CheckType<MP, OptText>();
    return FieldSpec{name, FieldKind::Utf8Text, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec ColorList(const char* name, const char* def = nullptr) {
    CheckType<MP, std::vector<ColorValue>>();
    return FieldSpec{name, FieldKind::ColorList, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec FloatList(const char* name, const char* def = nullptr) {
    CheckType<MP, std::vector<float>>();
    return FieldSpec{name, FieldKind::FloatList, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec IntList(const char* name, const char* def = nullptr) {
    CheckType<MP, std::vector<int>>();
    return FieldSpec{name, FieldKind::IntList, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec TextList(const char* name, const char* def = nullptr) {
    CheckType<MP, std::vector<std::string>>();
    return FieldSpec{name, FieldKind::TextList, &MemberAt<MP>, 0, def};
}
template <auto MP>
constexpr FieldSpec Nested(const char* name, const RecordSchema& sub) {
    return FieldSpec{name, FieldKind::Nested, &MemberAt<MP>, 0, nullptr, &sub};
}
template <auto MP>
constexpr FieldSpec Inline(const char* name, const RecordSchema& sub) {
    return FieldSpec{name, FieldKind::Inline, &MemberAt<MP>, 0, nullptr, &sub};
}
template <auto MP>
constexpr FieldSpec Unsaved(const char* name, const RecordSchema& sub) {
    return FieldSpec{name, FieldKind::Unsaved, &MemberAt<MP>, 0, nullptr, &sub};
}
template <auto MP>
constexpr FieldSpec NestedList(const char* name, const RecordSchema& sub) {
    using List = typename MemberOf<decltype(MP)>::Type;
    using E = typename List::value_type::element_type;
    CheckType<MP, std::vector<std::unique_ptr<E>>>();
    return FieldSpec{name, FieldKind::NestedList, &MemberAt<MP>, 0, nullptr, &sub,
                     &kListOpsFor<E>};
}

}  // namespace schema
