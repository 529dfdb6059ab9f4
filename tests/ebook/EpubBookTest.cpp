// EpubBook over books zipped here (and one unpacked folder); zipped FB2.
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "TocLines.h"
#include "ebook/EpubBook.h"
#include "ebook/Fb2Book.h"
#include "utils/StrUtil.h"

using testsupport::MakeZip;
using testsupport::ZipEntry;

namespace {

// Container file naming a single rootfile. The "%s" is replaced by Container, not by printf-style
// formatting.
const char* const kContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="%s" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

std::string Container(const std::string& opfPath) {
    std::string c = kContainer;
    // Only the first "%s" (2 chars) is replaced and the path is inserted literally, so a path
    // holding '%' such as "content%2Eopf" reaches the book unchanged.
    c.replace(c.find("%s"), 2, opfPath);
    return c;
}

// A package with the given manifest items and spine.
std::string Opf(const std::string& metadata, const std::string& manifest, const std::string& spine,
                const std::string& spineAttrs = "") {
    // spineAttrs is pasted straight into the <spine> start tag, so callers begin it with a space,
    // as in " toc=\"ncx\"".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">\n"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           metadata + "</metadata>\n<manifest>" + manifest + "</manifest>\n<spine" + spineAttrs +
           ">" + spine + "</spine></package>";
}

std::string Page(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>";
}

// MakeZip yields the archive as a string, and ToBytes turns it into the byte vector CreateFromData
// takes.
std::vector<uint8_t> Zip(const std::vector<ZipEntry>& entries) {
    return testsupport::ToBytes(MakeZip(entries));
}

// The fixture packs edge cases used by several tests. It has two titles, a padded language, and a
// spine idref ("nothere") with no manifest item. The href "chapter%201" names an entry stored with
// a space. Two files are left out of the manifest, the RTL direction is written in upper case, and
// one NCX navPoint sits outside navMap. The third field marks ch1 as deflated while the rest are
// stored.
std::vector<ZipEntry> BasicBook() {
    return {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", Container("OEBPS/content.opf")},
        {"OEBPS/content.opf",
         Opf("<dc:title>A &amp; B</dc:title><dc:title>Second</dc:title><dc:creator>Ann</dc:creator>"
             "<meta property=\"dcterms:modified\">2020-01-02</meta><dc:date>1999</dc:date>"
             "<dc:language> ar-EG </dc:language><dc:language>en</dc:language>",
             "<item id=\"c1\" href=\"text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
             "<item id=\"c2\" href=\"text/chapter%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
             "<item id=\"img\" href=\"images/a.png\" media-type=\"image/png\"/>"
             "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
             "<itemref idref=\"c1\"/><itemref idref=\"nothere\"/><itemref idref=\"c2\"/>",
             " toc=\"ncx\" page-progression-direction=\"RTL\"")},
        {"OEBPS/text/ch1.xhtml", Page("<p>One <img src=\"../images/a.png\"/></p>"), true},
        {"OEBPS/text/chapter 1.xhtml", Page("<p>Two</p>")},
        {"OEBPS/images/a.png", "PNGBYTES"},
        {"OEBPS/images/other.gif", "GIFBYTES"},
        {"OEBPS/style.css", "p { margin: 0 }"},
        {"OEBPS/toc.ncx",
         R"(<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>
            <navPoint id="p1"><navLabel><text>Chapter &amp; One</text></navLabel>
              <content src="text/ch1.xhtml"/>
              <navPoint id="p1a"><navLabel><text>
                  Part   A</text></navLabel><content src="text/ch1.xhtml#a"/></navPoint>
            </navPoint>
            <navPoint id="p2"><navLabel><text>Two</text></navLabel><content src="text/chapter%201.xhtml"/></navPoint>
            </navMap><navPoint><navLabel><text>Outside</text></navLabel></navPoint></ncx>)"},
    };
}

// error starts as None, so a failure that never sets it shows up as None in the comparison.
BookError LoadError(const std::vector<ZipEntry>& entries) {
    BookError error = BookError::None;
    EXPECT_FALSE(EpubBook::CreateFromData(Zip(entries), &error));
    return error;
}

// entries is taken by value, so the caller's list stays intact. This lets one base book feed
// several cases.
std::vector<ZipEntry> Replace(std::vector<ZipEntry> entries, const std::string& name,
                              const std::string& data) {
    for (ZipEntry& e : entries) {
        if (e.name == name) e.data = data;
    }
    return entries;
}

}  // namespace

// Spine documents are joined in spine order, each preceded by a pagebreak marker carrying its
// percent-decoded path. The unknown idref is skipped. The upper-case "RTL" still sets
// right-to-left.
TEST(EpubBook, SpineDocumentsWithPageMarkers) {
    auto book = EpubBook::CreateFromData(Zip(BasicBook()));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetHtmlData(),
              "<pagebreak page_path=\"OEBPS/text/ch1.xhtml\" page_marker />" +
                  Page("<p>One <img src=\"../images/a.png\"/></p>") +
                  "<pagebreak page_path=\"OEBPS/text/chapter 1.xhtml\" page_marker />" +
                  Page("<p>Two</p>"));
    EXPECT_TRUE(book->IsRightToLeft());
}

TEST(EpubBook, MetadataFirstValueWins) {
    auto book = EpubBook::CreateFromData(Zip(BasicBook()));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "A & B");
    EXPECT_EQ(book->GetProperty(DocumentProperty::Author), "Ann");
    EXPECT_EQ(book->GetProperty(DocumentProperty::ModificationDate), "2020-01-02");
    EXPECT_EQ(book->GetProperty(DocumentProperty::CreationDate), "1999");
    EXPECT_FALSE(book->GetProperty(DocumentProperty::Copyright));
    EXPECT_EQ(book->Language(), "ar-EG");
}

// Names resolve against pagePath after backslashes become slashes and percent escapes are decoded.
// Files outside the manifest are still found in the archive. With no page, a name matches the end
// of an already known image name, ignoring case. Case order matters: "other.gif" is known only
// because an earlier case loaded it.
TEST(EpubBook, ImagesResolveAgainstTheirPage) {
    auto book = EpubBook::CreateFromData(Zip(BasicBook()));
    ASSERT_TRUE(book);
    struct Case {
        const char* name;
        const char* pagePath;
        const char* bytes;  // nullptr: not found
    } cases[] = {
        {"../images/a.png", "OEBPS/text/ch1.xhtml", "PNGBYTES"},
        {"..\\images\\a.png", "OEBPS/text/ch1.xhtml", "PNGBYTES"},
        {"images/a.png", "OEBPS/text/ch1.xhtml", nullptr},
        {"../images/other.gif", "OEBPS/text/ch1.xhtml", "GIFBYTES"},  // not in the manifest
        {"../images/%61.png", "OEBPS/text/ch1.xhtml", "PNGBYTES"},
        {"a.png", "", "PNGBYTES"},  // without a page: the end of a known name
        {"A.PNG", "", "PNGBYTES"},
        {"other.gif", "", "GIFBYTES"},  // known since it was loaded above
        {"style.css", "", nullptr},     // a file, but no image the book knows
        {"../../../etc/passwd", "OEBPS/text/ch1.xhtml", nullptr},
    };
    for (const Case& c : cases) {
        const BookImage* img = book->GetImageData(c.name, c.pagePath);
        if (!c.bytes) {
            EXPECT_FALSE(img) << c.name;
            continue;
        }
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(std::string(img->data.begin(), img->data.end()), c.bytes) << c.name;
    }
    // Both lookups reach the same image, and the pointers are equal, so a loaded image is kept and
    // handed out again rather than rebuilt.
    EXPECT_EQ(book->GetImageData("../images/a.png", "OEBPS/text/ch1.xhtml"),
              book->GetImageData("a.png", ""));
    // ReadBookFile resolves like GetImageData but returns any file's bytes, not only images.
    auto css = book->ReadBookFile("../style.css", "OEBPS/text/ch1.xhtml");
    ASSERT_TRUE(css);
    EXPECT_EQ(std::string(css->begin(), css->end()), "p { margin: 0 }");
    EXPECT_FALSE(book->ReadBookFile("missing.css", "OEBPS/text/ch1.xhtml"));
}

TEST(EpubBook, NcxContents) {
    auto book = EpubBook::CreateFromData(Zip(BasicBook()));
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->HasToc());
    // Each line reads label|target|depth. Targets resolve against the NCX folder, and whitespace
    // in labels collapses ("Part A"). The percent-encoded href stays encoded in the target, and
    // the navPoint outside navMap is dropped.
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"Chapter & One|OEBPS/text/ch1.xhtml|1",
                                                     "Part A|OEBPS/text/ch1.xhtml#a|2",
                                                     "Two|OEBPS/text/chapter%201.xhtml|1"}));
}

// The manifest item whose properties include "nav" among other tokens is used instead of the
// spine's toc="ncx".
TEST(EpubBook, NavigationDocumentWinsOverNcx) {
    auto entries = BasicBook();
    entries = Replace(entries, "OEBPS/content.opf",
                      Opf("<dc:title>T</dc:title>",
                          "<item id=\"c1\" href=\"text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav scripted\" "
                          "media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
                          "<itemref idref=\"c1\"/>", " toc=\"ncx\""));
    entries.push_back({"OEBPS/nav.xhtml", Page(R"(
        <nav epub:type="landmarks"><ol><li><a href="text/ch1.xhtml">Not contents</a></li></ol></nav>
        <nav epub:type="TOC"><h1>Contents</h1><ol>
          <li><a href="text/ch1.xhtml">One <em>&amp;</em>
              only</a>
            <ol><li><span>Heading</span><ol><li><a href="text/ch1.xhtml#x">Deep</a></li></ol></li></ol></li>
          <li><a href="#local">Local</a></li>
        </ol></nav><p><a href="x.xhtml">After</a></p>)")});
    auto book = EpubBook::CreateFromData(Zip(entries));
    ASSERT_TRUE(book);
    EXPECT_FALSE(book->IsRightToLeft());
    // Only the nav typed "TOC" (matched regardless of case) is read, so the landmarks list and the
    // link after the nav are ignored. Labels gather the text of inline children. A span with no
    // link gives an empty target at its depth. "#local" resolves against nav.xhtml. With no
    // page-progression-direction the book reads left to right.
    EXPECT_EQ(TocLines(*book), (std::vector<std::string>{"One & only|OEBPS/text/ch1.xhtml|1",
                                                     "Heading||2",
                                                     "Deep|OEBPS/text/ch1.xhtml#x|3",
                                                     "Local|OEBPS/nav.xhtml#local|1"}));
}

// The percent-encoded container path decodes to "content.opf" at the archive root. The href with
// "&quot;" is matched to the entry whose name holds real double quotes.
TEST(EpubBook, PackageAtTheRootAndQuotesInPaths) {
    std::vector<ZipEntry> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", Container("content%2Eopf")},
        {"content.opf", Opf("", "<item id=\"a\" href=\"say &quot;hi&quot;.xhtml\" "
                                "media-type=\"application/xhtml+xml\"/>",
                            "<itemref idref=\"a\"/>")},
        {"say \"hi\".xhtml", Page("hi")},
    };
    auto book = EpubBook::CreateFromData(Zip(entries));
    ASSERT_TRUE(book);
    // Double quotes in the path become single quotes, so the page_path attribute stays
    // well-formed.
    EXPECT_TRUE(book->GetHtmlData().starts_with("<pagebreak page_path=\"say 'hi'.xhtml\" page_marker />"));
    EXPECT_FALSE(book->HasToc());
}

// A missing container means the data is not this format. A broken container, package, manifest or
// spine means it is damaged. A spine whose ids or files are all missing gives Empty.
TEST(EpubBook, BrokenBooksFailWithAReason) {
    auto book = BasicBook();
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        BookError error;
    } cases[] = {
        {"no container", {{"mimetype", "application/epub+zip"}}, BookError::NotThisFormat},
        {"container without rootfile",
         Replace(book, "META-INF/container.xml", "<container><rootfiles/></container>"),
         BookError::Damaged},
        {"missing package", Replace(book, "META-INF/container.xml", Container("nothere.opf")),
         BookError::Damaged},
        {"no manifest", Replace(book, "OEBPS/content.opf", "<package><spine/></package>"),
         BookError::Damaged},
        {"no spine",
         Replace(book, "OEBPS/content.opf", "<package><manifest></manifest></package>"),
         BookError::Damaged},
        {"spine points at missing files",
         Replace(book, "OEBPS/content.opf",
                 Opf("", "<item id=\"a\" href=\"gone.xhtml\" media-type=\"application/xhtml+xml\"/>",
                     "<itemref idref=\"a\"/><itemref idref=\"b\"/>")),
         BookError::Empty},
        {"unclosed package markup", Replace(book, "OEBPS/content.opf", "<package><manifest"),
         BookError::Damaged},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadError(c.entries), c.error) << c.name;
    }
    // The error from the truncated ZIP is not checked. The next call overwrites it, and data that
    // is not a ZIP at all reports NotThisFormat.
    BookError error = BookError::None;
    std::string zip = MakeZip(BasicBook());
    zip.resize(zip.size() / 2);  // a broken ZIP
    EXPECT_FALSE(EpubBook::CreateFromData(testsupport::ToBytes(zip), &error));
    EXPECT_FALSE(EpubBook::CreateFromData(testsupport::ToBytes("not a zip at all"), &error));
    EXPECT_EQ(error, BookError::NotThisFormat);
}

// Entries listed under the embedding algorithm do not block loading. The aes128-cbc algorithm
// fails the book only when it covers a spine document. Covering an image still loads.
TEST(EpubBook, EncryptedContentFailsButObfuscatedFontsDoNot) {
    auto encryption = [](const std::string& algorithm, const std::string& uri) {
        return R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container"
                   xmlns:enc="http://www.w3.org/2001/04/xmlenc#">
                   <enc:EncryptedData><enc:EncryptionMethod Algorithm=")" +
               algorithm + R"("/><enc:CipherData><enc:CipherReference URI=")" + uri +
               R"("/></enc:CipherData></enc:EncryptedData></encryption>)";
    };
    auto fonts = BasicBook();
    fonts.push_back({"META-INF/encryption.xml",
                     encryption("http://www.idpf.org/2008/embedding", "OEBPS/text/ch1.xhtml")});
    EXPECT_TRUE(EpubBook::CreateFromData(Zip(fonts)));
    auto drm = BasicBook();
    drm.push_back({"META-INF/encryption.xml",
                   encryption("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/text/chapter%201.xhtml")});
    EXPECT_EQ(LoadError(drm), BookError::Encrypted);
    auto otherFile = BasicBook();
    otherFile.push_back({"META-INF/encryption.xml",
                         encryption("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/images/a.png")});
    EXPECT_TRUE(EpubBook::CreateFromData(Zip(otherFile)));
}

TEST(EpubBook, ABombEntryIsLeftOutAtTheBound) {
    auto entries = BasicBook();
    // The chapter is 3 << 20 = 3145728 spaces. Deflated it is small, but unpacked it is over the 1
    // << 20 = 1048576 byte bound passed as the third argument.
    entries = Replace(entries, "OEBPS/text/chapter 1.xhtml", std::string(3 << 20, ' '));
    for (ZipEntry& e : entries) e.deflate = true;
    auto book = EpubBook::CreateFromData(Zip(entries), nullptr, 1 << 20);
    ASSERT_TRUE(book);
    // The book still loads, but the oversized chapter is left out, along with its pagebreak
    // marker.
    EXPECT_LT(book->GetHtmlData().size(), 1000u);
    EXPECT_EQ(book->GetHtmlData().find("chapter 1"), std::string_view::npos);
}

// Writes the fixture entries as real files and opens the folder. The output must match the zipped
// book, and climbing above the folder is still refused.
TEST(EpubBook, UnpackedFolder) {
    std::string dir = testsupport::MakeTempDir();
    for (const ZipEntry& e : BasicBook()) {
        std::filesystem::path p = std::filesystem::path(dir) / e.name;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(testsupport::WriteFile(p.string(), e.data));
    }
    auto book = EpubBook::Create(dir);
    ASSERT_TRUE(book);
    auto zipped = EpubBook::CreateFromData(Zip(BasicBook()));
    EXPECT_EQ(book->GetHtmlData(), zipped->GetHtmlData());
    EXPECT_EQ(TocLines(*book), TocLines(*zipped));
    EXPECT_TRUE(book->GetImageData("../images/a.png", "OEBPS/text/ch1.xhtml"));
    EXPECT_FALSE(book->GetImageData("../../../x", "OEBPS/text/ch1.xhtml"));
}

// Each case overwrites the same file path. A single entry of any name loads. ".url" entries are
// set aside, with the extension matched regardless of case. A second non-link entry, such as a
// picture or another book, fails the load, as does an archive of links only.
TEST(Fb2Book, ZippedBooks) {
    std::string fb2 = "<FictionBook><description><title-info><book-title>Z</book-title>"
                      "</title-info></description><body><p>zipped</p></body></FictionBook>";
    std::string dir = testsupport::MakeTempDir();
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        bool loads;
    } cases[] = {
        {"one entry of any name", {{"book.txt", fb2, true}}, true},
        {"book and link", {{"readme.url", "[InternetShortcut]"}, {"book.FB2", fb2}}, true},
        {"book and picture", {{"book.fb2", fb2}, {"cover.jpg", "JPG"}}, false},
        {"two books", {{"a.fb2", fb2}, {"b.fb2", fb2}}, false},
        {"links only", {{"a.url", "x"}, {"b.url", "y"}}, false},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/book.fb2.zip";
        ASSERT_TRUE(testsupport::WriteFile(path, MakeZip(c.entries)));
        auto book = Fb2Book::Create(path);
        EXPECT_EQ(book != nullptr, c.loads) << c.name;
        if (book) {
            EXPECT_TRUE(book->IsZipped());
            EXPECT_EQ(book->GetProperty(DocumentProperty::Title), "Z");
        }
    }
    // In memory: a ZIP with one entry is unpacked, anything else is the book.
    auto book = Fb2Book::CreateFromData(Zip({{"x.fb2", fb2, true}}));
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->IsZipped());
    // Unlike the file case, a ".url" entry is not set aside here. With two entries the data is not
    // unpacked, and it fails to load as a book.
    EXPECT_FALSE(Fb2Book::CreateFromData(Zip({{"x.fb2", fb2, true}, {"y.url", "", true}})));
}
