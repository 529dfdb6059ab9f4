// SyncTeX files (".synctex", ".synctex.gz") through libsynctex, which reads
// the compressed form itself. Positions are in PDF units from the page's
// top left, as the library's queries take and give them.
#include <synctex/synctex_parser.h>

#include <algorithm>
#include <cmath>

#include "app/Synchronizer.h"

namespace {

struct ScannerFree {
    void operator()(synctex_scanner_p s) const { synctex_scanner_free(s); }
};
using ScannerPtr = std::unique_ptr<synctex_scanner_s, ScannerFree>;

class SyncTexSynchronizer : public Synchronizer {
  public:
    SyncTexSynchronizer(const std::string& path, std::shared_ptr<DocEngine> engine)
        : Synchronizer(path, std::move(engine)) {}
    ~SyncTexSynchronizer() override { JoinLoader(); }

  protected:
    bool Load() override;
    SyncError DoDocToSource(int page, double x, double y, SourcePos* out) override;
    SyncError DoSourceToDoc(const std::string& absSource, int line, DocPos* out) override;

  private:
    ScannerPtr scanner_;
};

bool SyncTexSynchronizer::Load() {
    scanner_.reset();
    // The library finds "x.synctex" or "x.synctex.gz" from "x.synctex".
    std::string name = SyncFilePath();
    if (name.ends_with(".gz")) name.resize(name.size() - 3);
    // A truncated, empty or garbled file gives no scanner.
    scanner_.reset(synctex_scanner_new_with_output_file(name.c_str(), nullptr, 1));
    return scanner_ != nullptr;
}

SyncError SyncTexSynchronizer::DoDocToSource(int page, double x, double y, SourcePos* out) {
    if (page < 1 || page > pageCount_) return SyncError::PageOutOfRange;
    if (synctex_edit_query(scanner_.get(), page, (float)x, (float)y) <= 0) return SyncError::NoInfoHere;
    synctex_node_p node = synctex_scanner_next_result(scanner_.get());
    if (!node) return SyncError::NoInfoHere;
    const char* name = synctex_scanner_get_name(scanner_.get(), synctex_node_tag(node));
    if (!name || !*name) return SyncError::UnknownSource;
    *out = {SourcePath(name), synctex_node_line(node), -1};
    return SyncError::None;
}

SyncError SyncTexSynchronizer::DoSourceToDoc(const std::string& absSource, int line, DocPos* out) {
    // The query wants the name exactly as TeX wrote it ("./x.tex",
    // "/abs/./x.tex", "sub/y.tex"): find the input that is the same file.
    const char* input = nullptr;
    for (synctex_node_p node = synctex_scanner_input(scanner_.get()); node && !input;
         node = synctex_node_sibling(node)) {
        const char* name = synctex_scanner_get_name(scanner_.get(), synctex_node_tag(node));
        if (name && *name && SameSourceFile(SourcePath(name), absSource)) input = name;
    }
    if (!input) return SyncError::UnknownSource;
    if (synctex_display_query(scanner_.get(), input, line, 0, -1) <= 0) return SyncError::NoRectangle;
    out->page = 0;
    out->rects.clear();
    while (synctex_node_p node = synctex_scanner_next_result(scanner_.get())) {
        int page = synctex_node_page(node);
        if (page < 1 || page > pageCount_) continue;
        if (out->page == 0) out->page = page;
        if (page != out->page) continue;
        float h = synctex_node_box_visible_h(node), v = synctex_node_box_visible_v(node);
        float height = synctex_node_box_visible_height(node);
        float width = synctex_node_box_visible_width(node), depth = synctex_node_box_visible_depth(node);
        out->rects.push_back(IRect{(int)std::lround(h), (int)std::lround(v - height), (int)std::lround(width),
                                   (int)std::lround(height + depth)});
    }
    return out->rects.empty() ? SyncError::NoRectangle : SyncError::None;
}

}  // namespace

std::unique_ptr<Synchronizer> NewSyncTexSynchronizer(const std::string& syncPath,
                                                     std::shared_ptr<DocEngine> engine) {
    return std::make_unique<SyncTexSynchronizer>(syncPath, std::move(engine));
}
