#include <gtest/gtest.h>

#include <cstring>

#include "ImageFixtures.h"
#include "TestSupport.h"
#include "engines/EngineFactory.h"
#include "engines/ImageCodecs.h"
#include "engines/ImageEngine.h"
#include "engines/ImageHeaders.h"
#include "engines/ImagesEngine.h"
#include "utils/FileUtil.h"

using testsupport::GifFrame;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::unique_ptr<DocEngine> FromString(const std::string& s) {
    return ImageEngine::CreateFromData(Bytes(s));
}

uint32_t Pixel(DocEngine& e, int page, int x, int y) {
    auto bmp = e.RenderBitmap(page, 1.0f, 0);
    return bmp ? bmp->PixelRgb(x, y) : 0xDEADBEEF;
}

// A TGA header (18 bytes) followed by `body`.
std::string Tga(int type, int width, int height, int depth, int descriptor, const std::string& body,
                int mapType = 0, int mapLength = 0, int mapBits = 0) {
    std::string h(18, '\0');
    h[1] = (char)mapType;
    h[2] = (char)type;
    h[5] = (char)(mapLength & 0xFF);
    h[6] = (char)(mapLength >> 8);
    h[7] = (char)mapBits;
    h[12] = (char)(width & 0xFF);
    h[13] = (char)(width >> 8);
    h[14] = (char)(height & 0xFF);
    h[15] = (char)(height >> 8);
    h[16] = (char)depth;
    h[17] = (char)descriptor;
    return h + body;
}

std::string Bgr(uint32_t rgb) {
    return {(char)(rgb & 0xFF), (char)((rgb >> 8) & 0xFF), (char)(rgb >> 16)};
}

}  // namespace

// Every image of the corpus opens with its pages, its size and its
// resolution, and page 1 renders at its own pixel size.
TEST(ImageEngine, CorpusImages) {
    struct Case {
        const char* path;
        int pages;
        int width, height;
        const char* ext;
    } cases[] = {
        {"images/Lenna.jxr", 1, 512, 512, ".jxr"},
        {"images/anim-interlaced.gif", 1, 32, 32, ".gif"},
        {"images/baseball.gif", 31, 185, 224, ".gif"},
        {"images/black_white.tga", 1, 1280, 720, ".tga"},
        {"images/ctc24.tga", 1, 128, 128, ".tga"},
        {"images/utc32.tga", 1, 128, 128, ".tga"},
        {"images/mandrill.tiff", 1, 512, 512, ".tif"},
        {"images/rgb-3c-16b.tiff", 1, 0, 0, ".tif"},
        {"images/testTIFF.tif", 1, 0, 0, ".tif"},
        {"images/ycbcr_lzw_broken.tif", 1, 0, 0, ".tif"},
        {"images/portrait_2.jpg", 1, 0, 0, ".jpg"},
        {"images/testJPEG_EXIF.jpg", 1, 0, 0, ".jpg"},
        {"images/testGIF.gif", 1, 100, 75, ".gif"},
        {"images/testWEBP.webp", 1, 150, 150, ".webp"},
        {"images/testWebp_Alpha_Lossy.webp", 1, 400, 301, ".webp"},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::CorpusPath(c.path);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.path);
        EngineKind kind = EngineKind::None;
        auto engine = EngineFactory::CreateEngine(path, nullptr, &kind);
        ASSERT_TRUE(engine);
        EXPECT_EQ(kind, EngineKind::Image);
        EXPECT_EQ(engine->PageCount(), c.pages);
        EXPECT_STREQ(engine->GetDefaultFileExt(), c.ext);
        EXPECT_TRUE(engine->IsImageCollection());
        EXPECT_EQ(engine->PreferredLayout(), Layout::NonContinuous);
        DRect box = engine->PageMediabox(1);
        if (c.width) {
            EXPECT_EQ(box, DRect(0, 0, c.width, c.height));
        }
        auto bmp = engine->RenderBitmap(1, 1.0f, 0);
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->Width(), (int)box.dx);
        EXPECT_EQ(bmp->Height(), (int)box.dy);
    }
}

// Files the image engine does not read fail to load, without a crash.
TEST(ImageEngine, UnsupportedCorpusImagesFail) {
    for (const char* name : {"images/testPSD.psd", "images/testPCX.pcx", "images/multi-entry.ico"}) {
        std::string path = testsupport::CorpusPath(name);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        EXPECT_FALSE(ImageEngine::CreateFromFile(path)) << name;
    }
}

TEST(ImageEngine, JpegExifTagsBecomeProperties) {
    std::string path = testsupport::CorpusPath("images/testJPEG_EXIF.jpg");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto engine = ImageEngine::CreateFromFile(path);
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->GetProperty(DocumentProperty::CreationDate).empty());
    EXPECT_EQ(engine->GetFileDPI(), 240.0f);
}

// The alpha channel of a WebP, a TGA and a PNG is composed over white.
TEST(ImageEngine, TransparencyShowsWhite) {
    std::string path = testsupport::CorpusPath("images/testWebp_Alpha_Lossy.webp");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto engine = ImageEngine::CreateFromFile(path);
    ASSERT_TRUE(engine);
    EXPECT_EQ(Pixel(*engine, 1, 0, 0), 0xFFFFFFu);

    // 2 x 1, 32-bit with 8 alpha bits: opaque red, then transparent green.
    std::string body = Bgr(0xFF0000) + "\xFF" + Bgr(0x00FF00) + std::string(1, '\0');
    auto tga = FromString(Tga(2, 2, 1, 32, 0x28, body));
    ASSERT_TRUE(tga);
    EXPECT_EQ(Pixel(*tga, 1, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(*tga, 1, 1, 0), 0xFFFFFFu);
}

TEST(ImageEngine, GifFramesAreComposedPages) {
    // Red background frame, a green dot kept, a blue dot disposed to the
    // background, then a transparent frame over it all.
    std::string gif = testsupport::MakeGif(4, 4, {
        GifFrame{0, 0, 4, 4, 1, 1, -1},
        GifFrame{0, 0, 1, 1, 2, 1, -1},
        GifFrame{3, 3, 1, 1, 3, 2, -1},
        GifFrame{0, 0, 4, 4, 0, 1, 0},
    });
    auto engine = FromString(gif);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 4);
    struct Case {
        int page, x, y;
        uint32_t rgb;
    } cases[] = {
        {1, 0, 0, 0xFF0000}, {2, 0, 0, 0x00FF00}, {2, 3, 3, 0xFF0000}, {3, 3, 3, 0x0000FF},
        {3, 0, 0, 0x00FF00}, {4, 3, 3, 0xFFFFFF},  // disposed to background: transparent
        {4, 0, 0, 0x00FF00}, {1, 0, 0, 0xFF0000},  // going back starts over
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pixel(*engine, c.page, c.x, c.y), c.rgb) << "page " << c.page;
    }
}

// A TIFF stored as separate colour planes, which MuPDF's reader refuses,
// opens through libtiff with its colours in place; as a second page of a
// file whose first page MuPDF reads, too.
TEST(ImageEngine, PlanarTiff) {
    auto engine = FromString(testsupport::MakePlanarTiff(6, 4, 0xFF8000, 0x0040C0));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageCount(), 1);
    EXPECT_STREQ(engine->GetDefaultFileExt(), ".tif");
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 6, 4));
    EXPECT_EQ(Pixel(*engine, 1, 0, 0), 0xFF8000u);
    EXPECT_EQ(Pixel(*engine, 1, 5, 3), 0x0040C0u);
    EXPECT_FALSE(DecodeTiff(nullptr, 0, 0));
    std::string planar = testsupport::MakePlanarTiff(6, 4, 0, 0);
    EXPECT_FALSE(DecodeTiff((const uint8_t*)planar.data(), planar.size() / 2, 0));  // cut short
}

// Each frame of an animated WebP is a page, as with GIF.
TEST(ImageEngine, AnimatedWebpFramesArePages) {
    auto engine = FromString(testsupport::MakeAnimatedWebp(5, 3, {0xFF0000, 0x00FF00, 0x0000FF}));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 3);
    EXPECT_STREQ(engine->GetDefaultFileExt(), ".webp");
    EXPECT_EQ(engine->PageMediabox(3), DRect(0, 0, 5, 3));
    // In order, then back to the start, then the last page again.
    EXPECT_EQ(Pixel(*engine, 1, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(*engine, 2, 4, 2), 0x00FF00u);
    EXPECT_EQ(Pixel(*engine, 3, 2, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(*engine, 1, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(*engine, 3, 0, 0), 0x0000FFu);
    // A damaged animation fails to load instead of showing garbage.
    std::string webp = testsupport::MakeAnimatedWebp(5, 3, {0xFF0000, 0x00FF00});
    EXPECT_FALSE(FromString(webp.substr(0, webp.size() - 20)));
}

// A GIF of 10,000 tiny frames is 10,000 pages, and stepping through them
// decodes each frame once (this would take minutes if each page started
// over from the first frame).
TEST(ImageEngine, GifWithTenThousandFrames) {
    std::vector<GifFrame> frames(10000, GifFrame{0, 0, 1, 1, 2, 1, -1});
    frames[9999].colorIndex = 3;
    auto engine = FromString(testsupport::MakeGif(2, 2, frames));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 10000);
    for (int p = 1; p <= 10000; p++) {
        ASSERT_TRUE(engine->LoadPageForBench(p)) << p;
    }
    EXPECT_EQ(Pixel(*engine, 10000, 0, 0), 0x0000FFu);
    EXPECT_EQ(engine->PageMediabox(5000), DRect(0, 0, 2, 2));
}

TEST(ImageEngine, TiffPagesArePages) {
    std::string tiff = testsupport::MakeTiff(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF});
    auto engine = FromString(tiff);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->PageCount(), 5);
    for (int p = 1; p <= 5; p++) {
        EXPECT_EQ(engine->PageMediabox(p), DRect(0, 0, 3 + p - 1, 2 + p - 1)) << p;
    }
    EXPECT_EQ(Pixel(*engine, 2, 0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(*engine, 3, 1, 1), 0x0000FFu);
}

// Our TGA reader: orientation, run-length packets, colour maps, grey.
TEST(TgaReader, Layouts) {
    std::string red = Bgr(0xFF0000), blue = Bgr(0x0000FF);
    struct Case {
        const char* name;
        std::string tga;
        uint32_t topLeft, bottomRight;
    } cases[] = {
        {"raw 24-bit bottom-up", Tga(2, 2, 2, 24, 0, blue + blue + red + red), 0xFF0000, 0x0000FF},
        {"raw 24-bit top-down", Tga(2, 2, 2, 24, 0x20, blue + blue + red + red), 0x0000FF, 0xFF0000},
        {"right-to-left", Tga(2, 2, 1, 24, 0x30, red + blue), 0x0000FF, 0xFF0000},
        {"run-length across rows", Tga(10, 2, 2, 24, 0x20, "\x82" + red + std::string(1, '\0') + blue), 0xFF0000,
         0x0000FF},
        {"colour-mapped", Tga(1, 2, 1, 8, 0x20, red + blue + std::string("\x01\x00", 2), 1, 2, 24),
         0x0000FF, 0xFF0000},
        {"grey", Tga(3, 2, 1, 8, 0x20, std::string("\x00\xFF", 2)), 0x000000, 0xFFFFFF},
        {"16-bit 5-5-5", Tga(2, 1, 1, 16, 0x20, std::string("\x00\x7C", 2)), 0xFF0000, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = DecodeTga((const uint8_t*)c.tga.data(), c.tga.size());
        ASSERT_TRUE(img);
        auto rgb = [&](int x, int y) {
            const uint8_t* p = &img->pixels[((size_t)y * img->width + x) * 4];
            return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
        };
        EXPECT_EQ(rgb(0, 0), c.topLeft);
        EXPECT_EQ(rgb(img->width - 1, img->height - 1), c.bottomRight);
    }
}

// TGA files whose sizes exceed their data fail cleanly, without allocating
// for the size they claim.
TEST(TgaReader, SizesBeyondTheDataFail) {
    std::string red = Bgr(0xFF0000);
    const std::string cases[] = {
        Tga(2, 2, 2, 24, 0, red + red + red),            // one pixel short
        Tga(2, 65535, 65535, 24, 0, red),                // 4 G pixels claimed
        Tga(10, 60000, 2000, 24, 0, "\xFF" + red),       // runs cannot fill it
        Tga(10, 4, 1, 24, 0, "\x83"),                    // packet without its pixel
        Tga(1, 2, 1, 8, 0, std::string(3, '\0'), 1, 200, 24),  // colour map cut short
        Tga(2, 0, 5, 24, 0, ""),                         // no width
    };
    for (const std::string& tga : cases) {
        EXPECT_FALSE(DecodeTga((const uint8_t*)tga.data(), tga.size()));
        EXPECT_FALSE(FromString(tga));
    }
}

// Huge sizes in headers are refused before decoding: a 30,000 x 30,000 PNG
// would take 3.6 GB.
TEST(ImageEngine, HugeImagesAreRefused) {
    std::string png = testsupport::MakePngHeaderOnly(30000, 30000);
    auto size = ImageSizeFromHeader((const uint8_t*)png.data(), png.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->dx, 30000);
    EXPECT_FALSE(IsAcceptableImageSize(size->dx, size->dy));
    EXPECT_FALSE(FromString(png));
    std::string gif = testsupport::MakeGif(2, 2, {GifFrame{}});
    gif[6] = gif[7] = gif[8] = gif[9] = (char)0xFF;  // a 65535 x 65535 canvas
    EXPECT_FALSE(FromString(gif));
}

TEST(ImageEngine, DamagedImagesFail) {
    std::string png = testsupport::MakePng(8, 8, 0x336699);
    std::string gif = testsupport::MakeGif(4, 4, {GifFrame{0, 0, 4, 4, 1}});
    const std::string cases[] = {
        png.substr(0, png.size() / 2),
        gif.substr(0, 20),
        std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'x'),
        std::string("RIFF\0\0\0\0WEBPVP8 ", 16) + std::string(20, '\0'),
        std::string("II\xBC\x01", 4) + std::string(40, '\0'),
        "BM" + std::string(40, '\0'),
    };
    for (const std::string& data : cases) {
        EXPECT_FALSE(FromString(data));
    }
}

// A PNG whose data asks for a zlib preset dictionary is refused.
TEST(ImageEngine, PngWithPresetDictionaryIsRefused) {
    std::string png = testsupport::MakePng(4, 4, 0x112233);
    ASSERT_TRUE(FromString(png));
    size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    EXPECT_FALSE(IsPngWithPresetDictionary((const uint8_t*)png.data(), png.size()));
    png[idat + 5] |= 0x20;
    EXPECT_TRUE(IsPngWithPresetDictionary((const uint8_t*)png.data(), png.size()));
    EXPECT_FALSE(FromString(png));
}

TEST(ImageEngine, ArithmeticCodedJpegRenders) {
    auto engine = ImageEngine::CreateFromFile(testsupport::FixturePath("images/arithmetic.jpg"));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageMediabox(1), DRect(0, 0, 16, 8));
    uint32_t c = Pixel(*engine, 1, 4, 4);
    EXPECT_GT((c >> 16) & 0xFF, 0xC0u);  // red
    EXPECT_LT(c & 0xFF, 0x40u);
}

// BMP and JPEG 2000 have no corpus file: a BMP made here (odd width, so
// padded rows) and a lossless JP2 fixture.
TEST(ImageEngine, BmpAndJpeg2000) {
    auto jp2 = file::ReadAll(testsupport::FixturePath("images/halves.jp2"));
    ASSERT_TRUE(jp2);
    struct Case {
        const char* name;
        std::string data;
        const char* ext;
        DRect box;
        int x0, y0, x1, y1;  // two pixels and their colours
        uint32_t rgb0, rgb1;
        bool cutOpens;  // MuPDF shows the rows a cut BMP still holds
    } cases[] = {
        {"bmp", testsupport::MakeBmp(7, 6, 0xFF0000, 0x00FF00), ".bmp", DRect(0, 0, 7, 6), 6, 0, 0, 5,
         0xFF0000, 0x00FF00, true},
        {"jp2", std::string(jp2->begin(), jp2->end()), ".jp2", DRect(0, 0, 16, 8), 0, 0, 15, 7, 0x0000FF,
         0xFFFF00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = FromString(c.data);
        ASSERT_TRUE(engine);
        EXPECT_STREQ(engine->GetDefaultFileExt(), c.ext);
        EXPECT_EQ(engine->PageMediabox(1), c.box);
        EXPECT_EQ(Pixel(*engine, 1, c.x0, c.y0), c.rgb0);
        EXPECT_EQ(Pixel(*engine, 1, c.x1, c.y1), c.rgb1);
        // Cut short: no crash; a load error unless the decoder shows a part.
        EXPECT_EQ(FromString(c.data.substr(0, c.data.size() / 2)) != nullptr, c.cutOpens);
    }
}

// Zoom and rotation follow the page transform; a part of the page renders
// only that part.
TEST(ImageEngine, RenderTransforms) {
    std::string tiff = testsupport::MakeTiff(40, 20, {0xFF0000});
    auto engine = FromString(tiff);
    ASSERT_TRUE(engine);
    auto rotated = engine->RenderBitmap(1, 0.5f, 90);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->Width(), 10);
    EXPECT_EQ(rotated->Height(), 20);
    DRect part(10, 5, 10, 5);
    auto piece = engine->RenderBitmap(1, 2.0f, 0, &part);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->Width(), 20);
    EXPECT_EQ(piece->Height(), 10);
    EXPECT_EQ(piece->PixelRgb(0, 0), 0xFF0000u);
    EXPECT_TRUE(engine->GetElementAtPos(1, DPoint{40, 20}));
    EXPECT_FALSE(engine->GetElementAtPos(1, DPoint{41, 5}));
    auto elements = engine->GetElements(1);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->GetType(), PageElementType::Image);
    auto image = elements[0]->GetImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 40);
}
