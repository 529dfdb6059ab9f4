// Writes small seed inputs: for fuzz_mobi databases of each kind and
// compression, with EXTH, images and a contents reference, and raw PalmDOC
// and HUFF/CDIC inputs, built with the test fixtures' encoders; for fuzz_epub
// and fuzz_fb2 small zipped books.
//   make_ebook_seeds OUTDIR   (writes OUTDIR/seeds-mobi, -epub, -fb2)
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "ArchiveFixtures.h"
#include "PalmFixtures.h"

using namespace palmfix;

namespace {

// Mode 0 writes a database as it is; other modes prefix their byte.
void Write(const std::string& dir, const std::string& name, uint8_t mode, const Bytes& body) {
    // A file that cannot be opened is skipped without any report, so a missing output folder
    // leaves no seed behind.
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    // This matches fuzz_mobi's first-byte switch. A database's own first name byte is ASCII and so
    // selects the whole-database path. Byte 128 selects one PalmDOC record and 192 selects the
    // HUFF/CDIC layout.
    if (mode != 0) fputc(mode, f);
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
}

void WriteText(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Builds one EPUB from nine entries and writes it twice, first stored and then deflated. It also
// writes one FB2 file, both as plain text and inside a zip.
void WriteBookSeeds(const std::string& root) {
    using testsupport::ZipEntry;
    // The full-path must match the name of the package entry in the book list below, or a reader
    // finds no package.
    const std::string container =
        "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
        "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
    // The chapter href is percent-encoded while the entry is named with a space, so a reader must
    // decode hrefs to find the part. The spine's toc attribute points at the NCX item by its id.
    const std::string opf =
        "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata><dc:title>T &amp; U</dc:title>"
        "<dc:creator>A</dc:creator><meta property=\"dcterms:modified\">2020</meta></metadata>"
        "<manifest><item id=\"c\" href=\"text/c%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"n\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"x\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "<item id=\"i\" href=\"img/a.png\" media-type=\"image/png\"/></manifest>"
        "<spine toc=\"x\" page-progression-direction=\"rtl\"><itemref idref=\"c\"/>"
        "<itemref idref=\"n\"/></spine></package>";
    // Relative links from OEBPS/text resolve to the OEBPS/s.css and OEBPS/img/a.png entries. The
    // image is referenced both from an img tag and from an SVG image.
    const std::string page = "<html><head><link rel=\"stylesheet\" href=\"../s.css\"/></head><body>"
                             "<p>x<img src=\"../img/a.png\"/><svg><image xlink:href=\"../img/a.png\"/>"
                             "</svg></p></body></html>";
    // The nested list item has a span and no link, giving a contents entry without a target.
    const std::string nav = "<html><body><nav epub:type=\"toc\"><ol><li><a href=\"text/c%201.xhtml\">"
                            "One</a><ol><li><span>Two</span></li></ol></li></ol></nav></body></html>";
    // The nested navPoint and the "#a" fragment exercise nested entries and anchors within a part.
    const std::string ncx = "<ncx><navMap><navPoint><navLabel><text>One</text></navLabel>"
                            "<content src=\"text/c%201.xhtml#a\"/><navPoint><navLabel><text>Two</text>"
                            "</navLabel><content src=\"nav.xhtml\"/></navPoint></navPoint></navMap></ncx>";
    // The CipherReference names OEBPS/f.otf, which is not among the book's entries.
    const std::string encryption =
        "<encryption xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
        "<enc:EncryptionMethod Algorithm=\"http://www.idpf.org/2008/embedding\"/><enc:CipherData>"
        "<enc:CipherReference URI=\"OEBPS/f.otf\"/></enc:CipherData></enc:EncryptedData></encryption>";
    std::vector<ZipEntry> book = {
        {"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container},
        {"OEBPS/content.opf", opf},           {"OEBPS/text/c 1.xhtml", page},
        {"OEBPS/nav.xhtml", nav},             {"OEBPS/toc.ncx", ncx},
        {"OEBPS/img/a.png", "\x89PNG\r\n\x1a\n"}, {"OEBPS/s.css", "p{margin:0}"},
        {"META-INF/encryption.xml", encryption},
    };
    std::string epub = root + "/seeds-epub";
    std::string fb2 = root + "/seeds-fb2";
    // The result is ignored, so a folder that already exists is fine.
    mkdir(epub.c_str(), 0755);
    mkdir(fb2.c_str(), 0755);
    WriteText(epub + "/stored.epub", testsupport::MakeZip(book));
    // Taken by reference, so the second archive differs from the first only in the compression
    // method of every entry.
    for (ZipEntry& e : book) e.deflate = true;
    WriteText(epub + "/deflated.epub", testsupport::MakeZip(book));
    // The coverpage and the body image both refer to the binary with id "c". The second body,
    // named "n", is empty.
    const std::string fb2Text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><description><title-info>"
        "<author><first-name>A</first-name></author><book-title>B</book-title><date value=\"1\"/>"
        "<coverpage> <image l:href=\"#c\"/></coverpage></title-info><document-info><program-used>p"
        "</program-used></document-info></description><body><title><p>T</p></title><section><title>"
        "<p>S</p></title><p>x<image l:href=\"#c\"/></p></section></body><body name=\"n\"/>"
        "<binary id=\"c\">iVBORw0KGgo=</binary></FictionBook>";
    WriteText(fb2 + "/plain.fb2", fb2Text);
    // The third field sets deflate, so the single b.fb2 entry is compressed.
    WriteText(fb2 + "/zipped.fb2", testsupport::MakeZip({{"b.fb2", fb2Text, true}}));
}

}  // namespace

int main(int argc, char** argv) {
    // Without an output folder argument the program exits with status 2 and writes nothing.
    if (argc < 2) return 2;
    std::string root = argv[1];
    WriteBookSeeds(root);
    std::string dir = root + "/seeds-mobi";
    // The non-ASCII byte after "Caf" makes the codePage setting below matter when the text is
    // read.
    std::string html = "<html><head><guide><reference type=\"toc\" filepos=0000000120 /></guide>"
                       "</head><body><p>Caf\xE9 <img recindex=\"00001\"></p><blockquote>"
                       "<a filepos=0000000010>One</a></blockquote><mbp:pagebreak/></body></html>";
    MobiSpec spec;
    // Splitting at character 100 spreads the document over two text records, so a reader must join
    // them.
    spec.textRecords = {ToBytes(html.substr(0, 100)), ToBytes(html.substr(100))};
    spec.codePage = 1252;
    spec.exth = {{100, ToBytes("Author")}, {503, ToBytes("Title")}, {201, Bytes{0, 0, 0, 0}}};
    spec.firstImage = 3;
    spec.trailingRecords = {Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
                            Bytes{0xE9, 0x8E, 0x0D, 0x0A}};
    Write(dir, "mobi-plain", 0, MakeMobi(spec));

    MobiSpec palm = spec;
    palm.compression = 2;
    palm.extraFlags = 0x0003;
    palm.textRecords.clear();
    // Each 64-character slice becomes one record. substr clamps the last slice to whatever text
    // remains.
    for (size_t at = 0; at < html.size(); at += 64) {
        Bytes rec = PalmDocLiterals(html.substr(at, 64));
        rec.push_back(0x00);  // multibyte: nothing extra
        rec.push_back(0x81);  // trailing entry of one byte
        palm.textRecords.push_back(rec);
    }
    Write(dir, "mobi-palmdoc", 0, MakeMobi(palm));

    std::vector<HuffEntry> entries = {{ToBytes("<p>"), true, 2},  {ToBytes("</p>"), true, 2},
                                      {ToBytes("word "), true, 3}, {ToBytes("x"), true, 4},
                                      {ToBytes("y"), true, 5},     {ToBytes("z"), true, 6},
                                      {ToBytes("q"), true, 7},     {ToBytes("long"), true, 9},
                                      {ToBytes("er"), true, 9}};
    HuffCdicEncoder enc(entries, 3);
    // Entry 6's bytes are replaced by the encoded sequence of entries 2, 3 and 4. The first text
    // record below uses entry 6.
    enc.SetEntryBytes(6, enc.Encode({2, 3, 4}), false);
    MobiSpec huff;
    huff.compression = 0x4448;
    // Two records encoded with the same tables. fuzz_mobi's second Decode call relies on entries
    // remembered from an earlier record.
    huff.textRecords = {enc.Encode({0, 2, 7, 8, 6, 1}), enc.Encode({0, 5, 4, 3, 1})};
    huff.textLength = 40;
    huff.firstHuff = 3;
    // One HUFF record plus every CDIC record. They are appended to the trailing records in that
    // same order.
    huff.huffCount = 1 + (uint32_t)enc.CdicRecords().size();
    huff.trailingRecords.push_back(enc.HuffRecord());
    for (const Bytes& c : enc.CdicRecords()) huff.trailingRecords.push_back(c);
    Write(dir, "mobi-huffcdic", 0, MakeMobi(huff));

    // The same 16-byte record 0 serves both the PalmDOC and the TealDoc database.
    Bytes header = {0, 2, 0, 0, 0, 0, 0, 40, 0, 1, 0x10, 0, 0, 0, 0, 0};
    Write(dir, "palmdoc", 0,
          MakePdb("TEXtREAd", {header, PalmDocLiterals("<BOOKMARK NAME=\"a\"><HEADER FONT=2 TEXT=T>\n"
                                                       "x & y <LINK TAG=a TEXT=\"go\"><HRULE>\r\n")}));
    // It differs from the one above only in the type string passed to MakePdb and in the markup of
    // its text.
    Write(dir, "tealdoc", 0, MakePdb("TEXtTlDc", {header, PalmDocLiterals("<TEALPAINT X=1>\rtext")}));

    Write(dir, "palmdoc-record", 128, Bytes{'a', 'b', 'c', 0x80, 0x0A, 0xC1, 0x03, 1, 2, 3, 0x80, 0x18});

    // The layout fuzz_mobi's HuffCdic expects: two big-endian 16-bit lengths, then the HUFF
    // record, the CDIC record and the text. Only the first CDIC record is included.
    Bytes raw;
    Bytes h = enc.HuffRecord(), c = enc.CdicRecords()[0];
    PutBE16(raw, (uint32_t)h.size());
    PutBE16(raw, (uint32_t)c.size());
    raw.insert(raw.end(), h.begin(), h.end());
    raw.insert(raw.end(), c.begin(), c.end());
    Bytes text = enc.Encode({0, 2, 6, 1});
    raw.insert(raw.end(), text.begin(), text.end());
    Write(dir, "huffcdic-raw", 192, raw);
    return 0;
}
