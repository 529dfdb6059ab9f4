// Document properties (the trailer's /Info dictionary, PDF 1.7 section
// 14.3.3, and a few facts about the file) and the list of fonts.

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engines/PdfDocEngine.h"
#include "utils/StrUtil.h"

namespace {

// The order must match the indices returned by InfoIndex; ReadProperties fills props_.info in this
// order.
const char* const kInfoKeys[8] = {"Title",        "Author",  "Subject", "Copyright",
                                  "CreationDate", "ModDate", "Creator", "Producer"};

int InfoIndex(DocumentProperty prop) {
    switch (prop) {
        case DocumentProperty::Title: return 0;
        case DocumentProperty::Author: return 1;
        case DocumentProperty::Subject: return 2;
        case DocumentProperty::Copyright: return 3;
        case DocumentProperty::CreationDate: return 4;
        case DocumentProperty::ModificationDate: return 5;
        case DocumentProperty::CreatorApp: return 6;
        case DocumentProperty::PdfProducer: return 7;
        default: return -1;
    }
}

}  // namespace

// Reads every property once into props_, so GetProperty only formats. Info entries, the tagged
// flag, XFA, the output intents and the base URI are each read from the trailer or catalog; a
// missing entry leaves an empty string or false. Only output intents whose /S starts with
// "GTS_PDF" are kept. Linearization and the crypt revision are read under Try, so a failure leaves
// their previous values.
void PdfDocEngine::ReadProperties(fz_context* ctx) {
    pdf_document* doc = Doc();
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
    for (int i = 0; i < 8; i++) {
        props_.info[i] = pdfdoc::TextString(ctx, pdf_dict_gets(ctx, info, kInfoKeys[i]));
    }
    pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    pdfdoc::Try(ctx, [&] { props_.linearized = pdf_doc_was_linearized(ctx, doc) != 0; });
    props_.marked = pdf_to_bool(ctx, pdf_dict_gets(ctx, pdf_dict_gets(ctx, root, "MarkInfo"), "Marked"));
    // Counts as XFA only when /XFA is an array.
    props_.xfa = pdf_is_array(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), PDF_NAME(XFA)));
    pdf_obj* intents = pdf_dict_get(ctx, root, PDF_NAME(OutputIntents));
    for (int i = 0, n = pdf_array_len(ctx, intents); i < n; i++) {
        std::string name = pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, intents, i), PDF_NAME(S)));
        if (name.starts_with("GTS_PDF")) {
            props_.outputIntents.push_back(name);
        }
    }
    // doc->version holds major times ten plus minor, so 17 means 1.7, as GetProperty's formatting
    // assumes.
    props_.version = doc->version;
    if (doc->crypt) {
        pdfdoc::Try(ctx, [&] { props_.cryptRevision = pdf_crypt_revision(ctx, doc->crypt); });
    }
    props_.baseUri = pdfdoc::TextString(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, root, PDF_NAME(URI)), "Base"));
}

std::string PdfDocEngine::GetProperty(DocumentProperty prop) {
    int info = InfoIndex(prop);
    if (info >= 0) {
        return props_.info[info];
    }
    switch (prop) {
        case DocumentProperty::PdfVersion: {
            // For example, version 17 gives "1" + "." + "7".
            std::string v = std::to_string(props_.version / 10) + "." + std::to_string(props_.version % 10);
            // Revisions 5 and 6 of the standard security handler (AES-256)
            // came as extensions of PDF 1.7 before PDF 2.0.
            if (props_.version == 17 && props_.cryptRevision == 5) {
                v += " Adobe Extension Level 3";
            } else if (props_.version == 17 && props_.cryptRevision == 6) {
                v += " Adobe Extension Level 8";
            }
            return v;
        }
        case DocumentProperty::PdfFileStructure: {
            // For example, a linearized, tagged file with the intent "GTS_PDFA1" gives
            // "linearized,tagged,PDFA1".
            std::vector<std::string> words;
            if (props_.linearized) words.push_back("linearized");
            if (props_.marked) words.push_back("tagged");
            for (const std::string& intent : props_.outputIntents) {
                // Every stored intent starts with "GTS_PDF", so four characters are always there
                // to drop.
                words.push_back(intent.substr(4));  // without "GTS_"
            }
            std::string out;
            for (const std::string& w : words) {
                out += (out.empty() ? "" : ",") + w;
            }
            return out;
        }
        case DocumentProperty::UnsupportedFeatures:
            return props_.xfa ? "XFA" : "";
        case DocumentProperty::FontList:
            return FontList();
        default:
            return {};
    }
}

namespace {

// Font names of Chinese documents are often GBK bytes.
std::string FromCodePage936(const std::string& name) {
    // A CP936 character takes at most two bytes and becomes at most three bytes of UTF-8, so four
    // times the input size is enough. A missing converter, an invalid sequence or leftover input
    // returns the bytes unchanged.
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == (iconv_t)-1) {
        return name;
    }
    std::string out(name.size() * 4, '\0');
    char* in = const_cast<char*>(name.data());
    size_t inLeft = name.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    bool ok = iconv(cd, &in, &inLeft, &dst, &outLeft) != (size_t)-1 && inLeft == 0;
    iconv_close(cd);
    if (!ok) {
        return name;
    }
    out.resize(out.size() - outLeft);
    return out;
}

// What the font list shows of one font, read from the PDF objects. Names
// point into the document's objects. A plain record: it is filled inside
// fz_try, where an error would skip the destructors of C++ objects.
struct FontFacts {
    // Every string field defaults to "", so strcmp and first-character tests always have a string
    // to read even when a key is absent.
    const char* baseFont = "";
    const char* name = "";
    const char* subtype = "";
    const char* descBaseFont = "";  // of a Type0 font's descendant
    const char* descName = "";
    const char* descSubtype = "";
    const char* encoding = "";
    bool hasDescendant = false;
    bool embedded = false;
    int num = 0;
};

// Called inside fz_try.
void ReadFontFacts(fz_context* ctx, pdf_obj* fontRef, FontFacts* f) {
    // num comes from the reference, so a direct font object gives 0. For a Type0 font the first
    // descendant, when it is a dictionary, supplies the names and subtype shown and also the font
    // descriptor. The font counts as embedded when that descriptor has any of FontFile, FontFile2
    // or FontFile3.
    pdf_obj* font = pdf_resolve_indirect(ctx, fontRef);
    f->num = pdf_to_num(ctx, fontRef);
    f->baseFont = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont)));
    f->name = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(Name)));
    f->subtype = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)));
    f->encoding = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(Encoding)));
    pdf_obj* described = font;
    if (strcmp(f->subtype, "Type0") == 0) {
        pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
        if (pdf_is_dict(ctx, desc)) {
            described = desc;
            f->hasDescendant = true;
            f->descBaseFont = pdf_to_name(ctx, pdf_dict_get(ctx, desc, PDF_NAME(BaseFont)));
            f->descName = pdf_to_name(ctx, pdf_dict_get(ctx, desc, PDF_NAME(Name)));
            f->descSubtype = pdf_to_name(ctx, pdf_dict_get(ctx, desc, PDF_NAME(Subtype)));
        }
    }
    pdf_obj* descriptor = pdf_dict_get(ctx, described, PDF_NAME(FontDescriptor));
    f->embedded = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)) ||
                  pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2)) ||
                  pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
}

// One line of the font list: "Name (Type; Encoding; embedded)".
std::string DescribeFont(const FontFacts& f) {
    // BaseFont is preferred over Name, and a descendant's non-empty name replaces the font's own.
    // For example, an embedded TrueType "ABCDEF+Arial" with WinAnsiEncoding is shown as "Arial
    // (TrueType; Ansi; embedded)".
    std::string name = *f.baseFont ? f.baseFont : f.name;
    std::string type = f.subtype;
    if (f.hasDescendant) {
        std::string descName = *f.descBaseFont ? f.descBaseFont : f.descName;
        if (!descName.empty()) {
            name = descName;
        }
        if (strcmp(f.descSubtype, "CIDFontType0") == 0) {
            type = "Type1 (CID)";
        } else if (strcmp(f.descSubtype, "CIDFontType2") == 0) {
            type = "TrueType (CID)";
        }
    }
    bool embedded = f.embedded;
    if (name.empty()) {
        // A font without any name is shown by its object number, for example "<#12>".
        name = "<#" + std::to_string(f.num) + ">";
    }
    // Subsets are named "ABCDEF+Name".
    if (embedded && name.size() > 7 && name[6] == '+') {
        name = name.substr(7);
    }
    // name is never empty here because of the fallback above; a lead byte of 0x80 or more triggers
    // the CP936 conversion.
    if ((unsigned char)name[0] >= 0x80) {
        name = FromCodePage936(name);
    }
    std::string encoding = f.encoding;
    if (encoding == "WinAnsiEncoding") {
        encoding = "Ansi";
    } else if (encoding == "MacRomanEncoding") {
        encoding = "Roman";
    } else if (encoding == "MacExpertEncoding") {
        encoding = "Expert";
    }
    std::string details;
    if (!type.empty()) details += type + "; ";
    if (!encoding.empty()) details += encoding + "; ";
    if (embedded) details += "embedded; ";
    if (details.empty()) {
        return name;
    }
    // Each detail ends in "; ", so the last separator is turned into the closing parenthesis.
    details.replace(details.size() - 2, 2, ")");
    return name + " (" + details;
}

// Walks resource dictionaries (and those of the forms they use), each once,
// describing each font once. The lists and sets live outside the fz_try
// regions: each region only reads object pointers and counts.
class FontCollector {
  public:
    explicit FontCollector(fz_context* ctx) : ctx_(ctx) {}

    // Uses an explicit stack rather than recursion, and marks each resolved dictionary as seen. A
    // form that uses itself, or one that many pages share, is walked only once. Fonts are
    // described once per resolved font object, whatever key refers to them.
    void AddResources(pdf_obj* resources) {
        std::vector<pdf_obj*> pending{resources};
        while (!pending.empty()) {
            pdf_obj* res = pending.back();
            pending.pop_back();
            pdf_obj* fonts = nullptr;
            pdf_obj* xobjects = nullptr;
            int fontCount = 0, xobjectCount = 0;
            if (!pdfdoc::Try(ctx_, [&] {
                    res = pdf_resolve_indirect(ctx_, res);
                    if (!pdf_is_dict(ctx_, res)) {
                        res = nullptr;
                        return;
                    }
                    fonts = pdf_dict_get(ctx_, res, PDF_NAME(Font));
                    fontCount = pdf_dict_len(ctx_, fonts);
                    xobjects = pdf_dict_get(ctx_, res, PDF_NAME(XObject));
                    xobjectCount = pdf_dict_len(ctx_, xobjects);
                }) ||
                !res || !seenResources_.insert(res).second) {
                continue;
            }
            for (int i = 0; i < fontCount; i++) {
                pdf_obj* font = nullptr;
                FontFacts facts;
                // Only pointers and the plain FontFacts record are filled inside Try. DescribeFont
                // builds its strings afterwards, outside the error region.
                bool read = pdfdoc::Try(ctx_, [&] {
                    pdf_obj* ref = pdf_dict_get_val(ctx_, fonts, i);
                    font = pdf_resolve_indirect(ctx_, ref);
                    if (pdf_is_dict(ctx_, font)) {
                        ReadFontFacts(ctx_, ref, &facts);
                    } else {
                        font = nullptr;
                    }
                });
                if (read && font && seenFonts_.insert(font).second) {
                    lines.push_back(DescribeFont(facts));
                }
            }
            for (int i = 0; i < xobjectCount; i++) {
                pdf_obj* formResources = nullptr;
                pdfdoc::Try(ctx_, [&] {
                    pdf_obj* x = pdf_dict_get_val(ctx_, xobjects, i);
                    if (pdf_name_eq(ctx_, pdf_dict_get(ctx_, x, PDF_NAME(Subtype)), PDF_NAME(Form))) {
                        formResources = pdf_dict_get(ctx_, x, PDF_NAME(Resources));
                    }
                });
                if (formResources) {
                    pending.push_back(formResources);
                }
            }
        }
    }

    // The resources of every appearance stream of an annotation (/AP holds
    // streams, or dictionaries of streams by state).
    void AddAppearances(pdf_obj* annot) {
        // A missing /AP, including a null annotation, gives a count of 0.
        pdf_obj* ap = nullptr;
        int count = 0;
        if (!pdfdoc::Try(ctx_, [&] {
                ap = pdf_dict_get(ctx_, annot, PDF_NAME(AP));
                count = pdf_dict_len(ctx_, ap);
            })) {
            return;
        }
        for (int i = 0; i < count; i++) {
            pdf_obj* single = nullptr;
            pdf_obj* states = nullptr;
            int stateCount = 0;
            pdfdoc::Try(ctx_, [&] {
                pdf_obj* v = pdf_dict_get_val(ctx_, ap, i);
                // A stream value supplies its own resources. Any other value is treated as a
                // dictionary of states, and for a non-dictionary its length of 0 adds nothing.
                if (pdf_is_stream(ctx_, v)) {
                    single = pdf_dict_get(ctx_, v, PDF_NAME(Resources));
                } else {
                    states = v;
                    stateCount = pdf_dict_len(ctx_, v);
                }
            });
            if (single) {
                AddResources(single);
            }
            for (int j = 0; j < stateCount; j++) {
                pdf_obj* res = nullptr;
                pdfdoc::Try(ctx_, [&] {
                    res = pdf_dict_get(ctx_, pdf_dict_get_val(ctx_, states, j), PDF_NAME(Resources));
                });
                if (res) {
                    AddResources(res);
                }
            }
        }
    }

    // Filled in walking order; FontList moves it out at the end.
    std::vector<std::string> lines;

  private:
    fz_context* ctx_;
    std::unordered_set<pdf_obj*> seenResources_;
    std::unordered_set<pdf_obj*> seenFonts_;
};

}  // namespace

// Walks pages 1 to PageCount inside the callback passed to ReadDocument. For each page it adds the
// inherited /Resources and then every annotation's appearance resources. A single collector serves
// all pages, so a font shared by many pages is listed once. The collected lines go to
// FontListText.
std::string PdfDocEngine::FontList() {
    std::vector<std::string> lines;
    ReadDocument([&](PdfDocEngine& engine) {
        fz_context* ctx = engine.Ctx();
        FontCollector fonts(ctx);
        for (int p = 1; p <= engine.PageCount(); p++) {
            pdf_obj* page = engine.PageRef(p);
            if (!pdf_is_dict(ctx, page)) {
                continue;
            }
            pdf_obj* resources = nullptr;
            pdf_obj* annots = nullptr;
            int annotCount = 0;
            // A page whose resources or annotations cannot be read is skipped entirely.
            if (!pdfdoc::Try(ctx, [&] {
                    resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
                    annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
                    annotCount = pdf_array_len(ctx, annots);
                })) {
                continue;
            }
            fonts.AddResources(resources);
            for (int i = 0; i < annotCount; i++) {
                pdf_obj* annot = nullptr;
                // When reading the entry fails, annot stays null and AddAppearances adds nothing
                // for it.
                pdfdoc::Try(ctx, [&] { annot = pdf_array_get(ctx, annots, i); });
                fonts.AddAppearances(annot);
            }
        }
        lines = std::move(fonts.lines);
    });
    return FontListText(std::move(lines));
}
