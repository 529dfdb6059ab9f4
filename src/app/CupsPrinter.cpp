/*
 * Wraps one CUPS destination and its detailed info, which Impl owns together and frees when the
 * printer is destroyed, and answers questions about the queue's resolution, trays and sheet
 * geometry from them. Open must find both before a CupsPrinter exists, so the methods use them
 * without checks. Free functions look up the default queue, match a tray word against the queue's
 * keywords, turn print settings into job options and submit a file. Every call lets libcups choose
 * the connection through CUPS_HTTP_DEFAULT.
 */
#include "app/CupsPrinter.h"

#include <cups/cups.h>

#include "utils/StrUtil.h"

struct CupsPrinter::Impl {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    // The info is freed before the destination it was copied from; either may be null when Open
    // gave up early.
    ~Impl() {
        if (info) cupsFreeDestInfo(info);
        if (dest) cupsFreeDests(1, dest);
    }
};

CupsPrinter::CupsPrinter(std::unique_ptr<Impl> impl, std::string name)
    : impl_(std::move(impl)), name_(std::move(name)) {}
CupsPrinter::~CupsPrinter() = default;

std::unique_ptr<CupsPrinter> CupsPrinter::Open(const std::optional<std::string>& name) {
    auto impl = std::make_unique<Impl>();
    impl->dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name ? name->c_str() : nullptr, nullptr);
    if (!impl->dest) return nullptr;
    impl->info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, impl->dest);
    // Returning here destroys impl, which frees the destination already found.
    if (!impl->info) return nullptr;
    // The name is copied out before impl is moved into the new object.
    std::string destName = impl->dest->name;
    return std::unique_ptr<CupsPrinter>(new CupsPrinter(std::move(impl), destName));
}

int CupsPrinter::Resolution() const {
    ipp_attribute_t* attr =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, "printer-resolution");
    if (!attr) attr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, "printer-resolution");
    if (!attr || ippGetCount(attr) < 1) return 0;
    ipp_res_t units;
    int y = 0;
    // Only the first value counts, and the smaller axis is used, so 600x1200 gives 600.
    int x = ippGetResolution(attr, 0, &y, &units);
    int dpi = std::min(x, y);
    // Dots per centimetre become dots per inch: 118 × 2.54 + 0.5 = 300.22, truncated to 300.
    if (units == IPP_RES_PER_CM) dpi = (int)(dpi * 2.54 + 0.5);
    return std::max(dpi, 0);
}

std::vector<std::string> CupsPrinter::Trays() const {
    std::vector<std::string> trays;
    ipp_attribute_t* attr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, "media-source");
    for (int i = 0; attr && i < ippGetCount(attr); i++) {
        // Null strings are skipped, and a missing attribute gives an empty list.
        if (const char* s = ippGetString(attr, i, nullptr)) trays.emplace_back(s);
    }
    return trays;
}

std::optional<SheetGeometry> CupsPrinter::Sheet(const std::string& media, double dpi, std::string* mediaName) const {
    cups_size_t size{};
    std::string name = media;
    if (name.empty()) {
        // The queue's own default (its driver's page size); libcups's
        // default look-up may pick a borderless variant of another paper.
        ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, "media");
        if (const char* s = attr ? ippGetString(attr, 0, nullptr) : nullptr) name = s;
    }
    int found = name.empty()
                    ? cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, 0, &size)
                    : cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, impl_->dest, impl_->info, name.c_str(), 0, &size);
    if (!found || size.width <= 0 || size.length <= 0) return std::nullopt;
    // When no name was given or found, the name is the one libcups reports for its default size.
    if (mediaName) *mediaName = name.empty() ? size.media : name;
    // Sizes come in hundredths of a millimetre.
    auto px = [dpi](int hmm) { return hmm / 2540.0 * dpi; };
    SheetGeometry g;
    g.dpi = dpi;
    g.width = px(size.width);
    g.height = px(size.length);
    g.printable = DRect(px(size.left), px(size.top), px(size.width - size.left - size.right),
                        px(size.length - size.top - size.bottom));
    // Margins that leave no area fall back to the whole sheet.
    if (g.printable.dx <= 0 || g.printable.dy <= 0) g.printable = DRect(0, 0, g.width, g.height);
    return g;
}

std::optional<std::string> CupsDefaultPrinterName() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) return std::nullopt;
    std::string name = dest->name;
    cupsFreeDests(1, dest);
    return name;
}

namespace {

// "Tray 2" and "tray-2" both become "tray2".
std::string TrayKey(std::string_view s) {
    std::string key;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
        key.push_back((char)std::tolower((unsigned char)c));
    }
    return key;
}

}  // namespace

std::optional<std::string> FindTray(const std::vector<std::string>& trays, std::string_view bin) {
    std::string want = TrayKey(bin);
    for (const std::string& t : trays) {
        if (TrayKey(t) == want) return t;
    }
    int n = 0;
    // This runs only when no keyword matches: "2" gives the second tray, trays[1], while 0,
    // negative numbers and numbers past the end of the list give none.
    if (str::ParseInt(bin, n) && n >= 1 && n <= (int)trays.size()) return trays[(size_t)n - 1];
    return std::nullopt;
}

PrintOptions JobOptionsFromSettings(const PrintSettings& s, const std::string& media,
                                    const std::vector<std::string>& trays) {
    PrintOptions o;
    if (s.copies) o.emplace_back("copies", std::to_string(*s.copies));
    if (s.duplex) {
        // Any duplex value other than Simplex and LongEdge maps to two-sided-short-edge.
        const char* sides = *s.duplex == PrintDuplex::Simplex    ? "one-sided"
                            : *s.duplex == PrintDuplex::LongEdge ? "two-sided-long-edge"
                                                                 : "two-sided-short-edge";
        o.emplace_back("sides", sides);
    }
    if (s.monochrome) o.emplace_back("print-color-mode", *s.monochrome ? "monochrome" : "color");
    if (!media.empty()) o.emplace_back("media", media);
    // A bin that names no tray adds no media-source option.
    if (s.bin) {
        if (std::optional<std::string> tray = FindTray(trays, *s.bin)) o.emplace_back("media-source", *tray);
    }
    return o;
}

int SubmitPrintFile(const std::string& printer, const std::string& path, const std::string& title,
                    const PrintOptions& options, std::string* error) {
    cups_option_t* opts = nullptr;
    int n = 0;
    // cupsAddOption returns the new count, which is carried into the next call and into the submit
    // and free calls.
    for (const auto& [name, value] : options) n = cupsAddOption(name.c_str(), value.c_str(), n, &opts);
    int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), path.c_str(), title.c_str(), n, opts);
    cupsFreeOptions(n, opts);
    // A job id of 0 means the queue refused the job; error then gets libcups's last error text, or
    // an empty string.
    if (id == 0 && error) *error = cupsLastErrorString() ? cupsLastErrorString() : "";
    return id;
}
