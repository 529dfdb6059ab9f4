/*
 * Writes a PDF as it goes. Create writes the header and reserves object ids 1 and 2. Each sheet is
 * BeginSheet, any number of AddImage calls, then EndSheet. Finish writes the page tree, catalogue,
 * cross-reference table and trailer. Image streams go to the file as soon as they are added, while
 * the sheet's drawing operators collect in content_ until EndSheet. StartObject records each
 * object's file position in offsets_ for the cross-reference table. Any write failure clears ok_
 * for good, so every later result reports it.
 */
#include "engines/ImageSheetWriter.h"

#include <cstdarg>
#include <zlib.h>

namespace {

// Objects 1 and 2 are the catalogue and the page tree, written last.
constexpr int kCatalog = 1;
constexpr int kPages = 2;

// The bitmap's pixels as RGB (or palette indices) one row at a time.
void RowBytes(const RenderedBitmap& bmp, int y, std::vector<uint8_t>* out) {
    const uint8_t* src = bmp.Row(y);
    int w = bmp.Width();
    switch (bmp.GetLayout()) {
        case RenderedBitmap::Layout::Palette8: out->assign(src, src + w); return;
        case RenderedBitmap::Layout::Bgr24:
            out->resize((size_t)w * 3);
            for (int x = 0; x < w; x++) {
                (*out)[x * 3] = src[x * 3 + 2];
                (*out)[x * 3 + 1] = src[x * 3 + 1];
                (*out)[x * 3 + 2] = src[x * 3];
            }
            return;
        case RenderedBitmap::Layout::Bgrx32:
            out->resize((size_t)w * 3);
            for (int x = 0; x < w; x++) {
                (*out)[x * 3] = src[x * 4 + 2];
                (*out)[x * 3 + 1] = src[x * 4 + 1];
                (*out)[x * 3 + 2] = src[x * 4];
            }
            return;
    }
}

}  // namespace

std::unique_ptr<ImageSheetWriter> ImageSheetWriter::Create(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    std::unique_ptr<ImageSheetWriter> w(new ImageSheetWriter(f));
    // Reserving ids 1 and 2 makes NewObject hand out ids from 3.
    w->offsets_.assign(2, 0);
    // The binary comment marks the file as binary for transfer programs.
    w->Printf("%%PDF-1.4\n%%\xe2\xe3\xcf\xd3\n");
    return w;
}

ImageSheetWriter::~ImageSheetWriter() {
    if (f_) fclose(f_);
}

void ImageSheetWriter::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    if (vfprintf(f_, fmt, args) < 0) ok_ = false;
    va_end(args);
}

int ImageSheetWriter::NewObject() {
    offsets_.push_back(0);
    // Ids are 1-based: the id is the vector's size after the push, and its offset is kept at id -
    // 1.
    return (int)offsets_.size();
}

void ImageSheetWriter::StartObject(int id) {
    // The cross-reference table needs the position of the obj line itself.
    offsets_[(size_t)id - 1] = ftell(f_);
    Printf("%d 0 obj\n", id);
}

void ImageSheetWriter::BeginSheet(double width, double height) {
    width_ = width;
    height_ = height;
    content_.clear();
    images_.clear();
}

bool ImageSheetWriter::WriteImageStream(const RenderedBitmap& bmp) {
    int id = NewObject();
    // The compressed size is unknown until the stream is written, so /Length refers to a separate
    // object that is written after it.
    int lengthId = NewObject();
    StartObject(id);
    Printf("<< /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 ", bmp.Width(),
           bmp.Height());
    if (bmp.GetLayout() == RenderedBitmap::Layout::Palette8) {
        const std::vector<uint32_t>& pal = bmp.Palette();
        // The highest palette index. An empty palette gets one white entry, so the index range
        // 0..0 stays valid.
        Printf("/ColorSpace [/Indexed /DeviceRGB %d <", std::max((int)pal.size(), 1) - 1);
        for (uint32_t c : pal) Printf("%06x", c & 0xFFFFFF);
        if (pal.empty()) Printf("ffffff");
        Printf(">] ");
    } else {
        Printf("/ColorSpace /DeviceRGB ");
    }
    Printf("/Filter /FlateDecode /Length %d 0 R >>\nstream\n", lengthId);
    long start = ftell(f_);

    // Fast compression: the job file is read once, by the spooler.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return ok_ = false;
    std::vector<uint8_t> row;
    std::vector<uint8_t> out(1 << 16);
    // One pass per row, plus a final pass with no input that tells deflate to finish.
    for (int y = 0; y <= bmp.Height() && ok_; y++) {
        bool last = y == bmp.Height();
        if (!last) {
            RowBytes(bmp, y, &row);
            z.next_in = row.data();
            z.avail_in = (uInt)row.size();
        }
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            size_t n = out.size() - z.avail_out;
            if (n && fwrite(out.data(), 1, n, f_) != n) ok_ = false;
        } while (ok_ && (z.avail_out == 0 || (last && rc != Z_STREAM_END)) && rc != Z_STREAM_ERROR);
        if (rc == Z_STREAM_ERROR) ok_ = false;
    }
    deflateEnd(&z);
    // Counts only the compressed bytes between the stream keyword's line and the end of the data.
    long length = ftell(f_) - start;
    Printf("\nendstream\nendobj\n");
    StartObject(lengthId);
    Printf("%ld\nendobj\n", length);
    images_.push_back(id);
    return ok_;
}

bool ImageSheetWriter::AddImage(const RenderedBitmap& bmp, DRect place) {
    if (bmp.Width() <= 0 || bmp.Height() <= 0 || !WriteImageStream(bmp)) return false;
    // PDF's y axis points up from the sheet's bottom edge.
    char buf[160];
    // Maps the unit square onto place, flipped into PDF coordinates. On a 792-point sheet, y 72
    // and height 200 put the bottom edge at 520. The image name is its index in images_, which
    // EndSheet uses for the resources.
    snprintf(buf, sizeof(buf), "q %.4f 0 0 %.4f %.4f %.4f cm /Im%zu Do Q\n", place.dx, place.dy, place.x,
             height_ - place.y - place.dy, images_.size() - 1);
    content_ += buf;
    return true;
}

bool ImageSheetWriter::EndSheet() {
    int contentId = NewObject();
    StartObject(contentId);
    // The +1 counts the newline printed after the content, before endstream.
    Printf("<< /Length %zu >>\nstream\n%s\nendstream\nendobj\n", content_.size() + 1, content_.c_str());
    int pageId = NewObject();
    StartObject(pageId);
    Printf("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.4f %.4f] /Contents %d 0 R /Resources << /XObject <<",
           kPages, width_, height_, contentId);
    for (size_t i = 0; i < images_.size(); i++) Printf(" /Im%zu %d 0 R", i, images_[i]);
    Printf(" >> >> >>\nendobj\n");
    pageObjects_.push_back(pageId);
    return ok_;
}

// Called once, after the last EndSheet. Clearing f_ keeps the destructor from closing the file a
// second time.
bool ImageSheetWriter::Finish() {
    StartObject(kPages);
    Printf("<< /Type /Pages /Count %zu /Kids [", pageObjects_.size());
    for (int id : pageObjects_) Printf(" %d 0 R", id);
    Printf(" ] >>\nendobj\n");
    StartObject(kCatalog);
    Printf("<< /Type /Catalog /Pages %d 0 R >>\nendobj\n", kPages);
    long xref = ftell(f_);
    Printf("xref\n0 %zu\n0000000000 65535 f \n", offsets_.size() + 1);
    // Entry 0 is the free-list head, then each object follows in id order as a fixed 20-byte line;
    // a reserved id that was never written keeps offset 0.
    for (long off : offsets_) Printf("%010ld 00000 n \n", off);
    Printf("trailer\n<< /Size %zu /Root %d 0 R >>\nstartxref\n%ld\n%%%%EOF\n", offsets_.size() + 1, kCatalog,
           xref);
    bool closed = fclose(f_) == 0;
    f_ = nullptr;
    return ok_ && closed;
}
