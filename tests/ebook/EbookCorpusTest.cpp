// The book readers over every book of the shared corpus (skipped when it is
// absent): each opens (or fails as the table of expected failures says), its
// HTML tokenizes to the end, its title and author are what the file
// declares, chosen tables of contents have their entries, and every image
// reference in the HTML resolves to image data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "TestSupport.h"
#include "TocLines.h"
#include "ebook/EbookReaders.h"
#include "ebook/HtmlEntities.h"
#include "ebook/HtmlTokenizer.h"

namespace {

namespace fs = std::filesystem;

// Top-level corpus folders to scan; a folder absent from the corpus is skipped, so a partial
// corpus still runs.
const char* const kBookFolders[] = {"epub", "fb2", "mobi", "pdb", "tcr", "html", "txt"};

// Files that must not open, and why.
const std::map<std::string, BookError> kExpectedFailures = {
    {"mobi/sample-drm-v2-pid.mobi", BookError::Encrypted},
    {"pdb/English_US_hyphen_Alan.pdb", BookError::NotThisFormat},  // a hyphenation dictionary
};

// Books whose pictures are not part of the corpus (a web page saved
// without its image folder).
const char* const kImagesNotShipped[] = {"html/big-preamble.html"};

std::vector<std::string> CorpusBooks() {
    std::vector<std::string> books;
    std::string root = testsupport::CorpusPath("");
    // An empty root means the corpus is absent; the empty list makes the corpus tests skip.
    if (root.empty()) return books;
    for (const char* folder : kBookFolders) {
        fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            books.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
    }
    // directory_iterator order is unspecified, so sorting keeps the run order and failure output
    // the same everywhere.
    std::sort(books.begin(), books.end());
    return books;
}

std::unique_ptr<EbookDoc> Open(const std::string& relative, BookError* error = nullptr) {
    std::string path = testsupport::CorpusPath(relative);
    // An empty path means the file is not in the corpus; the reader is then not called and null
    // comes back, the same as a failed open.
    return path.empty() ? nullptr : OpenEbookDoc(path, nullptr, error);
}

// The image references of the HTML: <img src>, <image href> (any prefix),
// <svg:image>, MOBI's recindex; each with the page path in force.
struct ImageRef {
    // name is the reference as written with entities resolved; pagePath is the page_path of the
    // latest Pagebreak tag, passed along so relative names resolve against their own content file.
    std::string name, pagePath;
};

std::vector<ImageRef> ImageRefs(std::string_view html) {
    std::vector<ImageRef> refs;
    std::string pagePath;
    HtmlTokenizer tok(html.data(), html.size());
    while (HtmlToken* t = tok.Next()) {
        // End tags carry no attributes, so only start and self-closing tags are examined.
        if (!t->IsStartTag() && !t->IsEmptyElementTag()) continue;
        if (t->tag == Tag_Pagebreak) {
            // A Pagebreak without page_path keeps the previous path for the references after it.
            if (const HtmlAttr* a = t->GetAttrByName("page_path")) pagePath = a->Val();
            continue;
        }
        if (t->tag != Tag_Img && t->tag != Tag_Image && t->tag != Tag_SvgImage) continue;
        // recindex is tried first, then src, then href under any namespace prefix, so an element
        // holding several counts once, by the first one found.
        const HtmlAttr* a = t->GetAttrByName("recindex");
        if (!a) a = t->GetAttrByName("src");
        if (!a) a = t->GetAttrByNameNS("href");
        // Entity references in the attribute value are turned into characters so the name can
        // match the stored image name.
        if (a) refs.push_back({ResolveEntities(a->Val()), pagePath});
    }
    return refs;
}

}  // namespace

TEST(EbookCorpus, EveryBookOpensAndTokenizesToTheEnd) {
    std::vector<std::string> books = CorpusBooks();
    if (books.empty()) GTEST_SKIP() << "corpus missing";
    int opened = 0;
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        BookError error = BookError::None;
        auto doc = Open(book, &error);
        auto expected = kExpectedFailures.find(book);
        if (expected != kExpectedFailures.end()) {
            EXPECT_FALSE(doc);
            EXPECT_EQ(error, expected->second);
            continue;
        }
        // A failed open prints its error code as a number.
        ASSERT_TRUE(doc) << "error " << (int)error;
        opened++;
        std::string_view html = doc->GetHtmlData();
        ASSERT_FALSE(html.empty());
        // The byte one past the end must be a nul; the tokenizer and other consumers may rely on
        // that terminator.
        EXPECT_EQ(html.data()[html.size()], '\0');
        HtmlTokenizer tok(html.data(), html.size());
        while (HtmlToken* t = tok.Next()) {
            // Only unclosed tags fail the book; other tokenizer errors in real books are
            // tolerated.
            ASSERT_FALSE(t->IsError() && t->error == HtmlTokenError::UnclosedTag)
                << "unclosed tag at offset " << (t->s - html.data());
        }
    }
    // At least 20 books must open, so an almost empty corpus cannot pass.
    EXPECT_GE(opened, 20);
}

TEST(EbookCorpus, TitlesAndAuthorsAreWhatTheFilesDeclare) {
    struct Case {
        const char* book;
        const char* title;   // nullptr: the file declares none
        const char* author;
    } cases[] = {
        // EPUB: the first dc:title and dc:creator.
        {"epub/The Incomplete Theft - Ralph Burke.epub", "The Incomplete Theft", "Ralph Burke"},
        {"epub/childrens-literature.epub", "Children's Literature", "Charles Madison Curry"},
        {"epub/epub30-spec.epub", "EPUB 3.0 Specification", "EPUB 3 Working Group"},
        {"epub/haruko-html-jpeg.epub", "ハルコさんの彼氏", nullptr},
        {"epub/horizontally-scrollable-emakimono.epub", "信貴山縁起", "鳥羽僧正覚猷"},
        {"epub/israelsailing.epub", "מפליגים בישראל", "אורי עידן"},
        {"epub/komga-epub3.epub", "zip", "Unknown"},
        {"epub/okular-contents.epub", "My Demo Epub", "Jaydeep Solanki"},
        {"epub/page-blanche.epub", "Page Blanche", "Boulet"},
        {"epub/tika-testEPUB_multi-metadata-vals.epub", "The Inheritors", "Joseph Conrad"},
        {"epub/trees.epub", "Trees", nullptr},
        {"fb2/_Test.fb2", "Тестовая книга", "Сидор Сидорович Сидоров"},  // the last of three
        {"fb2/coolreader-example.fb2", "Война и мир", "Лев Николаевич Толстой"},
        {"fb2/help_template_en.fb2", "Cool Reader Manual", nullptr},
        {"fb2/help_template_zh_cn.fb2", "Cool Reader 指南", nullptr},
        {"fb2/sample1-noxmldecl.fb2", "Hello world", "John Doe"},
        {"mobi/KF8Sample.azw3", "Kindle Format 8 Sample", "Amazon.com"},
        {"mobi/dukkehjem.mobi", "Et dukkehjem", "Henrik Ibsen"},
        {"mobi/huffdic.mobi", "Sri Vishnu Sahasranaamam", nullptr},
        {"mobi/sample-cp1252.mobi", "Libmobi test sample", "Bartek Fabiszewski"},
        {"mobi/sample-dict-infl2.mobi", "Libmobi sample file", "Bartek Fabiszewski"},
        {"mobi/sample-multimedia.mobi", "Libmobi test sample", "Bartek Fabiszewski"},
        {"mobi/sample-obfuscated-fonts.mobi", "font", "Unknown"},
        {"mobi/sample-unicode-uncompressed.mobi", "Libmobi test sample", "Bartek Fabiszewski"},
        {"pdb/pride_and_prejudice-txt2pdbdoc.pdb", "Pride and Prejudice", nullptr},
        {"pdb/textread_prc.prc", "Don Quixote", nullptr},
        {"html/testXHTML.html", "XHTML test document", "Tika Developers"},
        {"html/testHTML_charset_utf16le.html", "Title", nullptr},
        {"html/testArabicMisleadingCharset.html", "Test Arabic", nullptr},
        {"tcr/frankenstein.tcr", nullptr, nullptr},
        {"txt/multi-language.txt", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        auto doc = Open(c.book);
        // A book missing from the corpus is skipped; a book that is present but fails to open
        // fails the assert below.
        if (!doc && testsupport::CorpusPath(c.book).empty()) continue;
        ASSERT_TRUE(doc);
        auto title = doc->GetProperty(DocumentProperty::Title);
        auto author = doc->GetProperty(DocumentProperty::Author);
        EXPECT_EQ(title.value_or("<none>"), c.title ? c.title : "<none>");
        EXPECT_EQ(author.value_or("<none>"), c.author ? c.author : "<none>");
    }
}

TEST(EbookCorpus, ChosenTablesOfContents) {
    struct Case {
        const char* book;
        size_t count;
        std::vector<std::string> first;  // the first entries, in order
    } cases[] = {
        {"epub/epub30-spec.epub",  // EPUB 3 navigation document, nested lists
         316,
         {"EPUB 3.0 Specification|EPUB/xhtml/epub30-titlepage.xhtml|1",
          "EPUB 3 Specifications - Table of Contents|EPUB/xhtml/epub30-nav.xhtml|1",
          "Terminology|EPUB/xhtml/epub30-terminology.xhtml|1",
          "EPUB 3 Overview|EPUB/xhtml/epub30-overview.xhtml|1",
          "1. Introduction|EPUB/xhtml/epub30-overview.xhtml#sec-intro|2",
          "1.1. Overview|EPUB/xhtml/epub30-overview.xhtml#sec-intro-overview|3"}},
        {"epub/childrens-literature.epub",  // headings without links are spans
         31,
         {"SECTION IV FAIRY STORIES—MODERN FANTASTIC TALES|EPUB/s04.xhtml#pgepubid00492|1",
          "BIBLIOGRAPHY|EPUB/s04.xhtml#pgepubid00495|2",
          "INTRODUCTORY|EPUB/s04.xhtml#pgepubid00498|2",
          "Abram S. Isaacs||2",
          "190 A FOUR-LEAVED CLOVER|EPUB/s04.xhtml#pgepubid00503|3"}},
        {"epub/israelsailing.epub",
         12,
         {"דף פתיחה|OEBPS/cover.xhtml|1", "זכויות יוצרים|OEBPS/copyright.xhtml|1"}},
        {"fb2/coolreader-example.fb2",
         28,
         {"ТОМ 1|ToC!Entry!1|0",
          "ЧАСТЬ ПЕРВАЯ|ToC!Entry!2|1",
          "I|ToC!Entry!3|2",
          "Это пример глубоко вложенных частей|ToC!Entry!4|2",
          "Рыба (1.I)|ToC!Entry!5|3"}},
        {"fb2/help_template_en.fb2",
         18,
         {"Welcome to Cool Reader|ToC!Entry!1|1", "Menu|ToC!Entry!2|2"}},
        {"mobi/dukkehjem.mobi",
         5,
         {"Et dukkehjem|OEBPS/Text/CoverPage.html|0",
          "PERSONERNE:|0000000930|2",
          "FØRSTE AKT.|0000002040|2"}},
        {"mobi/KF8Sample.azw3",
         22,
         {"Text Styling|0000001525|1", "Font Styles|0000001648|2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        auto doc = Open(c.book);
        if (!doc && testsupport::CorpusPath(c.book).empty()) continue;
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->HasToc());
        // Each line reads title|destination|number, and the number rises as entries nest. An entry
        // without a link has an empty destination. FB2 destinations are generated ToC!Entry!n
        // names, while MOBI ones are ten-digit numbers.
        std::vector<std::string> toc = TocLines(*doc);
        EXPECT_EQ(toc.size(), c.count);
        // The count is checked in full, then only the listed first entries are compared; if the
        // book has fewer, the shorter list differs from the expected one and fails too.
        toc.resize(std::min(toc.size(), c.first.size()));
        EXPECT_EQ(toc, c.first);
    }
    // Books without a table of contents say so.
    for (const char* book : {"mobi/huffdic.mobi", "pdb/textread_prc.prc", "txt/multi-language.txt",
                             "html/testXHTML.html"}) {
        auto doc = Open(book);
        // Books absent from the corpus are skipped silently.
        if (doc) {
            EXPECT_FALSE(doc->HasToc()) << book;
        }
    }
}

TEST(EbookCorpus, EveryImageReferenceResolves) {
    std::vector<std::string> books = CorpusBooks();
    if (books.empty()) GTEST_SKIP() << "corpus missing";
    size_t checked = 0;
    for (const std::string& book : books) {
        // Books that must not open have no HTML to scan.
        if (kExpectedFailures.count(book)) continue;
        auto doc = Open(book);
        ASSERT_TRUE(doc) << book;
        // Books in kImagesNotShipped are still opened and scanned, but their lookups are not
        // checked.
        bool shipped = std::find(std::begin(kImagesNotShipped), std::end(kImagesNotShipped), book) ==
                       std::end(kImagesNotShipped);
        for (const ImageRef& ref : ImageRefs(doc->GetHtmlData())) {
            const BookImage* img = doc->GetImageData(ref.name, ref.pagePath);
            if (shipped) {
                // ASSERT stops the test here, so a null image is never dereferenced on the next
                // line.
                ASSERT_TRUE(img) << book << ": " << ref.name << " in " << ref.pagePath;
                EXPECT_FALSE(img->data.empty()) << book << ": " << ref.name;
                checked++;
            }
        }
    }
    // More than 50 resolved references over the corpus, so a scan that finds nothing cannot pass.
    EXPECT_GT(checked, 50u);
}
