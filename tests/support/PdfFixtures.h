// Writes small PDF files for the engine tests, object by object, so that each
// fixture shows exactly one property (a crop box, a broken page tree, ...).
#pragma once

#include <string>
#include <utility>
#include <vector>

class PdfWriter {
  public:
    // Adds an object whose body is `body` ("<< ... >>", "[ ... ]", ...).
    int Add(const std::string& body);
    int AddStream(const std::string& dictEntries, const std::string& data);
    int Reserve();
    void Set(int num, const std::string& body);
    // The whole file with a correct cross-reference table.
    std::string Finish(int rootNum, const std::string& extraTrailer = "") const;

  private:
    std::vector<std::string> objects_;
};

struct TestPage {
    std::string mediaBox = "[0 0 200 100]";  // empty: the page has no /MediaBox
    std::string extra;    // more page dictionary entries, e.g. "/Rotate 90"
    std::string content;  // content stream, PDF coordinates (origin bottom-left)
};

// A document with a flat page tree.
std::string MakePdf(const std::vector<TestPage>& pages, const std::string& catalogExtra = "");

// A document of `pages` 200 x 200 pages with named destinations (name and
// page; each shows its page from the top) and, when `labelNums` is not
// empty, page labels (the entries of /PageLabels /Nums, e.g. "0 << /S /r >>").
std::string MakeNavigationPdf(int pages, const std::vector<std::pair<std::string, int>>& dests,
                              const std::string& labelNums = "");

// Re-saves PDF data with AES-256 encryption and the given user password.
// (MuPDF writes empty streams of AES documents wrongly: give pages content.)
bool WriteEncryptedPdf(const std::string& pdfData, const std::string& path,
                       const std::string& userPassword, int method = 0);

// MuPDF's method number for RC4 with a 128-bit key.
extern const int kRc4_128;

// Writes a document of `pages` 200 x 100 pages with `content` each into a
// folder of this test run; returns its path.
std::string WriteTestPdf(const std::string& name, int pages = 1, const std::string& content = "");

// A document of `pages` Letter pages, page N with the text "Page N wordNx"
// (Helvetica, not embedded) and a black 60 x 60 square at a place of its
// own (the same every 7 pages), so that printed pages can be told apart.
std::string MakeTextPdf(int pages);

// Red left half, blue right half, on a 200 x 100 page.
extern const char* const kTwoColorContent;

// A page of nested form XObjects, each drawing the next `fanout` times,
// `levels` deep: 10 and 10 never end in practice; 5 and 10 take about a
// second. With `secondPageContent`, a second, plain page follows that shares
// the first page's resources, named "second" in the catalog's /Dests.
std::string MakeFormBombPdf(int levels = 10, int fanout = 10, const std::string& secondPageContent = "");

// One entry of a document outline: its title, the page it goes to (1-based;
// 0: no destination), whether it shows open, and its children.
struct OutlineEntry {
    std::u16string title;
    int page = 0;
    bool open = false;
    std::vector<OutlineEntry> kids;
};

// A document of `pages` 200 x 200 pages with this outline (titles written as
// UTF-16 text strings, so any character works).
std::string MakeOutlinePdf(int pages, const std::vector<OutlineEntry>& outline);
