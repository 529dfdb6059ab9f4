// Writes small seed inputs for fuzz_mobi: databases of each kind and
// compression, with EXTH, images and a contents reference, and raw PalmDOC
// and HUFF/CDIC inputs, built with the test fixtures' encoders.
//   make_ebook_seeds OUTDIR
#include <cstdio>
#include <string>

#include "PalmFixtures.h"

using namespace palmfix;

namespace {

// Mode 0 writes a database as it is; other modes prefix their byte.
void Write(const std::string& dir, const std::string& name, uint8_t mode, const Bytes& body) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (mode != 0) fputc(mode, f);
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string dir = argv[1];
    std::string html = "<html><head><guide><reference type=\"toc\" filepos=0000000120 /></guide>"
                       "</head><body><p>Caf\xE9 <img recindex=\"00001\"></p><blockquote>"
                       "<a filepos=0000000010>One</a></blockquote><mbp:pagebreak/></body></html>";
    MobiSpec spec;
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
    enc.SetEntryBytes(6, enc.Encode({2, 3, 4}), false);
    MobiSpec huff;
    huff.compression = 0x4448;
    huff.textRecords = {enc.Encode({0, 2, 7, 8, 6, 1}), enc.Encode({0, 5, 4, 3, 1})};
    huff.textLength = 40;
    huff.firstHuff = 3;
    huff.huffCount = 1 + (uint32_t)enc.CdicRecords().size();
    huff.trailingRecords.push_back(enc.HuffRecord());
    for (const Bytes& c : enc.CdicRecords()) huff.trailingRecords.push_back(c);
    Write(dir, "mobi-huffcdic", 0, MakeMobi(huff));

    Bytes header = {0, 2, 0, 0, 0, 0, 0, 40, 0, 1, 0x10, 0, 0, 0, 0, 0};
    Write(dir, "palmdoc", 0,
          MakePdb("TEXtREAd", {header, PalmDocLiterals("<BOOKMARK NAME=\"a\"><HEADER FONT=2 TEXT=T>\n"
                                                       "x & y <LINK TAG=a TEXT=\"go\"><HRULE>\r\n")}));
    Write(dir, "tealdoc", 0, MakePdb("TEXtTlDc", {header, PalmDocLiterals("<TEALPAINT X=1>\rtext")}));

    Write(dir, "palmdoc-record", 128, Bytes{'a', 'b', 'c', 0x80, 0x0A, 0xC1, 0x03, 1, 2, 3, 0x80, 0x18});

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
