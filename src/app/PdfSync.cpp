// The ".pdfsync" text format of the pdfsync LaTeX package: a job name, a
// version line, then one record per line. "l" lines tie a record number to a
// source line, "p" lines place a record on the current sheet (in TeX scaled
// points from the bottom left), "s" starts a sheet, "(" and ")" enter and
// leave input files.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Synchronizer.h"
#include "engines/DocEngine.h"
#include "utils/FileUtil.h"

namespace {

// TeX scaled points per PDF unit (65536 * 72.27 / 72).
constexpr double kSpPerPdfUnit = 65781.76;

// One "l" line: its record number, the index in `sources_` of the file open when it was read, and
// its source line and column (column 0 when the line gave only two numbers).
struct LineRecord {
    uint32_t record = 0;
    size_t source = 0;
    uint32_t line = 0, column = 0;
};
// One "p" line: its record, the sheet in force when it was read, and its position in scaled
// points, y counted from the bottom.
struct Point {
    uint32_t record = 0;
    int sheet = 0;
    uint32_t x = 0, y = 0;
};
// A half-open range [first, end) of indices into `lines_` read while that file was open. Lines of
// files nested inside it fall in the range too, so each row's `source` still has to be checked.
struct FileRange {
    size_t first = 0, end = 0;
};

// Reads up to `count` unsigned decimal numbers separated by white space from
// `s`; a number beyond 32 bits or anything else but white space after the
// last one read ends the line as malformed. Returns how many were read.
int ReadNumbers(std::string_view s, uint32_t* out, int count) {
    // Example: " 5 7 9" with count 3 gives 3, and "12" gives 1. "12x" gives -1, and so does "1 2"
    // with count 1, because text is left over. The first number needs no white space before it, so
    // "p*12 ..." still parses.
    size_t i = 0;
    int n = 0;
    while (n < count) {
        size_t start = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
        if (i == s.size() || s[i] < '0' || s[i] > '9' || (i == start && n > 0)) break;
        uint64_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (uint64_t)(s[i++] - '0');
            // Checked after every digit, so `v` never grows past ten times the 32-bit maximum and
            // cannot wrap.
            if (v > std::numeric_limits<uint32_t>::max()) return -1;
        }
        out[n++] = (uint32_t)v;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i == s.size() ? n : -1;
}

// `dot > 0` means a name that only starts with a dot has no extension. "chapter" gets ".tex"
// added; "intro.sty" keeps its name.
bool HasExtension(const std::string& name) {
    std::string_view base = file::BaseName(name);
    size_t dot = base.rfind('.');
    return dot != std::string_view::npos && dot > 0;
}

class PdfSyncSynchronizer : public Synchronizer {
  public:
    PdfSyncSynchronizer(const std::string& path, std::shared_ptr<DocEngine> engine)
        : Synchronizer(path, std::move(engine)) {}
    // `JoinLoader` runs here, before the members that `Load` fills are destroyed.
    ~PdfSyncSynchronizer() override { JoinLoader(); }

  protected:
    bool Load() override;
    SyncError DoDocToSource(int page, double x, double y, SourcePos* out) override;
    SyncError DoSourceToDoc(const std::string& absSource, int line, DocPos* out) override;

  private:
    void Clear();
    void ParseLine(std::string_view line, std::vector<size_t>& stack, int& sheet);

    std::vector<std::string> sources_;
    std::vector<FileRange> ranges_;
    std::vector<LineRecord> lines_;       // in file order
    std::vector<size_t> linesByRecord_;   // indices into lines_, by record number
    std::vector<Point> points_;
    // Indexed by sheet number, so slot 0 is never a real sheet.
    std::vector<int64_t> sheetStarts_;    // first point of each sheet, -1 for none
};

void PdfSyncSynchronizer::Clear() {
    sources_.clear();
    ranges_.clear();
    lines_.clear();
    linesByRecord_.clear();
    points_.clear();
    // The single slot 0 lets sheet numbers index the table directly.
    sheetStarts_.assign(1, 0);
}

// `stack` holds the indices in `sources_` of the files open now, with the main file at the bottom.
// `sheet` is 0 before any "s" line and -1 after a sheet beyond the page count.
void PdfSyncSynchronizer::ParseLine(std::string_view line, std::vector<size_t>& stack, int& sheet) {
    if (line.empty()) return;
    uint32_t v[3];
    switch (line[0]) {
        case '(': {
            std::string name(line.substr(1));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            if (name.empty()) return;
            if (!HasExtension(name)) name += ".tex";
            // The new file's range starts at the current end of `lines_`, and pushing its index
            // makes the "l" lines that follow belong to it.
            sources_.push_back(SourcePath(name));
            ranges_.push_back({lines_.size(), lines_.size()});
            stack.push_back(sources_.size() - 1);
            return;
        }
        case ')':
            // The main file is never left.
            if (stack.size() >= 2) {
                ranges_[stack.back()].end = lines_.size();
                stack.pop_back();
            }
            return;
        case 'l': {
            int n = ReadNumbers(line.substr(1), v, 3);
            if (n < 2) return;
            // `stack` is never empty here, because ")" never pops the main file.
            lines_.push_back({v[0], stack.back(), v[1], n == 3 ? v[2] : 0});
            return;
        }
        case 'p': {
            std::string_view rest = line.substr(line.size() > 1 && line[1] == '*' ? 2 : 1);
            if (ReadNumbers(rest, v, 3) != 3) return;
            // Points before any "s" line (sheet 0), or on a sheet dropped as -1, are discarded.
            if (sheet >= 1 && sheet <= pageCount_) points_.push_back({v[0], sheet, v[1], v[2]});
            return;
        }
        case 's':
            if (ReadNumbers(line.substr(1), v, 1) != 1) return;
            // Sheets beyond the document's pages keep no points, so they
            // need no slot either (a huge number must not size the table).
            sheet = v[0] > (uint32_t)pageCount_ ? -1 : (int)v[0];
            if (sheet >= 1) {
                if ((size_t)sheet >= sheetStarts_.size()) sheetStarts_.resize((size_t)sheet + 1, -1);
                sheetStarts_[(size_t)sheet] = (int64_t)points_.size();
            }
            return;
        default:
            return;
    }
}

// The first line is the job name and becomes the main source with ".tex" added. After it, the
// first non-empty line must read "version 1", otherwise everything is cleared and loading fails.
bool PdfSyncSynchronizer::Load() {
    Clear();
    std::optional<std::vector<uint8_t>> data = file::ReadAll(SyncFilePath());
    if (!data) return false;
    std::string_view text((const char*)data->data(), data->size());
    size_t pos = 0;
    auto nextLine = [&](std::string_view* line) {
        if (pos >= text.size()) return false;
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        *line = text.substr(pos, end - pos);
        // Only one separator character is skipped, so "\r\n" leaves an empty line in between. The
        // version loop and `ParseLine` both ignore empty lines.
        pos = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(&line) || line.empty()) return false;
    sources_.push_back(SourcePath(std::string(line) + ".tex"));
    ranges_.push_back({0, 0});
    bool versionSeen = false;
    while (!versionSeen && nextLine(&line)) {
        if (line.empty()) continue;
        uint32_t version = 0;
        if (!line.starts_with("version") || ReadNumbers(line.substr(7), &version, 1) != 1 || version != 1) {
            break;
        }
        versionSeen = true;
    }
    if (!versionSeen) {
        Clear();
        return false;
    }
    std::vector<size_t> stack{0};
    int sheet = 0;
    while (nextLine(&line)) ParseLine(line, stack, sheet);
    // Files never left end with the data.
    for (size_t index : stack) ranges_[index].end = lines_.size();
    linesByRecord_.resize(lines_.size());
    for (size_t i = 0; i < lines_.size(); i++) linesByRecord_[i] = i;
    // A stable sort keeps file order among rows with the same record, so `lower_bound` later finds
    // the first "l" line of a record.
    std::stable_sort(linesByRecord_.begin(), linesByRecord_.end(),
                     [&](size_t a, size_t b) { return lines_[a].record < lines_[b].record; });
    return true;
}

SyncError PdfSyncSynchronizer::DoDocToSource(int page, double x, double y, SourcePos* out) {
    // A page with no "s" line has no slot, or a slot of -1. A -1 slot starts the scan at the end
    // of `points_`, so nothing matches and the result is `NoInfoHere`.
    if (page <= 0 || (size_t)page >= sheetStarts_.size() || page > pageCount_) {
        return SyncError::PageOutOfRange;
    }
    // pdfsync counts y from the bottom and the caller from the top, so `y` is flipped using the
    // page height.
    int64_t h = std::llround(engine_->PageMediabox(page).dy);
    const Point* best = nullptr;
    double bestDist = 0;
    const Point* fallback = nullptr;
    double fbDx = 0, fbDy = 0;
    int64_t start = sheetStarts_[(size_t)page];
    for (size_t i = start < 0 ? points_.size() : (size_t)start; i < points_.size() && points_[i].sheet == page;
         i++) {
        const Point& p = points_[i];
        // Example: x = 6578176 scaled points becomes 100 PDF units.
        double px = std::trunc(p.x / kSpPerPdfUnit), py = std::trunc(p.y / kSpPerPdfUnit);
        double dx = std::abs(x - px), dy = std::abs((double)h - y - py);
        double dist = dx * dx + dy * dy;
        // A point whose squared distance is under 800 wins, the nearest one first; on a tie the
        // earlier point stays. Until such a point appears, the fallback is the point at most 19
        // units off vertically that is closest vertically, then horizontally. Example: a click at
        // (100, 700) on a 792-high page is 92 from the bottom, so a point at (110, 100) gives dx
        // 10, dy 8 and distance 164, and it becomes the best match.
        if (dist < 800 && (!best || dist < bestDist)) {
            best = &p;
            bestDist = dist;
        } else if (!best && dy <= 19 && (!fallback || dy < fbDy || (dy == fbDy && dx < fbDx))) {
            fallback = &p;
            fbDx = dx;
            fbDy = dy;
        }
    }
    if (!best) best = fallback;
    if (!best) return SyncError::NoInfoHere;
    auto it = std::lower_bound(linesByRecord_.begin(), linesByRecord_.end(), best->record,
                               [&](size_t a, uint32_t rec) { return lines_[a].record < rec; });
    if (it == linesByRecord_.end() || lines_[*it].record != best->record) return SyncError::NoInfoHere;
    const LineRecord& rec = lines_[*it];
    *out = {sources_[rec.source], (int)std::min<uint32_t>(rec.line, INT32_MAX),
            (int)std::min<uint32_t>(rec.column, INT32_MAX)};
    return SyncError::None;
}

SyncError PdfSyncSynchronizer::DoSourceToDoc(const std::string& absSource, int line, DocPos* out) {
    size_t src = 0;
    while (src < sources_.size() && !SameSourceFile(sources_[src], absSource)) src++;
    if (src == sources_.size()) return SyncError::UnknownSource;
    FileRange range = ranges_[src];
    if (range.first >= range.end) return SyncError::NoSyncPoint;

    // The nearest line less than 5 away; the first of equals wins.
    size_t found = range.end;
    int64_t bestDiff = 5;
    for (size_t i = range.first; i < range.end && bestDiff > 0; i++) {
        if (lines_[i].source != src) continue;
        int64_t diff = std::abs((int64_t)lines_[i].line - line);
        if (diff < bestDiff) {
            bestDiff = diff;
            found = i;
        }
    }
    if (found == range.end) return SyncError::NoResultNear;
    std::vector<uint32_t> records{lines_[found].record};
    // Only the rows right after the found one, with the same line and file, add their records.
    for (size_t i = found + 1; i < range.end && lines_[i].line == lines_[found].line &&
                               lines_[i].source == src;
         i++) {
        records.push_back(lines_[i].record);
    }

    out->page = 0;
    out->rects.clear();
    for (const Point& p : points_) {
        if (std::find(records.begin(), records.end(), p.record) == records.end()) continue;
        // The page is the sheet of the first matching point in file order, and only that page's
        // points become rectangles.
        if (out->page == 0) out->page = p.sheet;
        if (p.sheet != out->page) continue;
        double height = engine_->PageMediabox(p.sheet).dy;
        // Each rectangle is 10 by 10 units with its top edge flipped to count from the top.
        // Example: y = 700 units on a 792-high page puts the top at 792 - 710 = 82.
        out->rects.push_back(IRect{(int)std::lround(p.x / kSpPerPdfUnit),
                                   (int)std::lround(height - (p.y / kSpPerPdfUnit + 10)), 10, 10});
    }
    return out->rects.empty() ? SyncError::NoRectangle : SyncError::None;
}

}  // namespace

std::unique_ptr<Synchronizer> NewPdfSyncSynchronizer(const std::string& syncPath,
                                                     std::shared_ptr<DocEngine> engine) {
    return std::make_unique<PdfSyncSynchronizer>(syncPath, std::move(engine));
}
