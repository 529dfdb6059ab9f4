// The TGA reader and the image header readers on arbitrary bytes: no crash,
// no read outside the data, and a decoded image always has its full pixels.
#include <cstdint>
#include <cstdlib>

#include "engines/ImageCodecs.h"
#include "engines/ImageHeaders.h"
#include "utils/ImageSniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto img = DecodeTga(data, size)) {
        if (!IsAcceptableImageSize(img->width, img->height) ||
            img->pixels.size() != (size_t)img->width * (size_t)img->height * 4) {
            abort();
        }
    }
    if (auto hdr = ImageSizeFromHeader(data, size)) {
        if (hdr->dx <= 0 || hdr->dy <= 0) abort();
    }
    ImageKindFromData(data, size);
    IsPngWithPresetDictionary(data, size);
    TiffPageSizeFromHeader(data, size, 3);
    ReadImageTags(data, size);
    return 0;
}
