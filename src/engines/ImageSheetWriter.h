// A PDF of sheets that hold images (a print job's page bitmaps, image
// documents saved as PDF), written as it goes: each image is compressed
// with zlib straight into the file and forgotten, so memory stays at one
// bitmap however many sheets there are.
//
// Threading: one object is used by one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "utils/Geometry.h"
#include "utils/RenderedBitmap.h"

class ImageSheetWriter {
  public:
    // Null when the file cannot be created.
    static std::unique_ptr<ImageSheetWriter> Create(const std::string& path);
    // A writer that was not finished leaves an incomplete file for the
    // caller to delete.
    ~ImageSheetWriter();
    ImageSheetWriter(const ImageSheetWriter&) = delete;
    ImageSheetWriter& operator=(const ImageSheetWriter&) = delete;

    // Sizes in points (1/72 inch).
    void BeginSheet(double width, double height);
    // `place` is where the bitmap goes on the sheet, in points from the
    // sheet's top-left corner, y downwards; the bitmap is stretched to it.
    bool AddImage(const RenderedBitmap& bmp, DRect place);
    bool EndSheet();
    // Writes the page tree and cross-reference table and closes the file.
    bool Finish();

    int SheetCount() const { return (int)pageObjects_.size(); }

  private:
    explicit ImageSheetWriter(FILE* f) : f_(f) {}
    int NewObject();
    void StartObject(int id);
    bool WriteImageStream(const RenderedBitmap& bmp);
    void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    FILE* f_;
    bool ok_ = true;
    std::vector<long> offsets_;  // per object id - 1; 0 until written
    std::vector<int> pageObjects_;
    // The sheet being written.
    double width_ = 0, height_ = 0;
    std::string content_;
    std::vector<int> images_;
};
