#include "Platform/Graphics/JpegEncoder.h"

#include <turbojpeg.h>

namespace trovix {

std::string encodeJpeg(const I420Image& picture, int quality) {
    tjhandle encoder = tjInitCompress();
    if (encoder == nullptr) {
        return {};
    }
    const unsigned char* planes[3] = {picture.y(), picture.u(), picture.v()};
    const int strides[3] = {picture.width(), picture.chromaWidth(), picture.chromaWidth()};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::string encoded;
    if (tjCompressFromYUVPlanes(encoder, planes, picture.width(), strides, picture.height(),
                                TJSAMP_420, &jpeg, &size, quality, TJFLAG_FASTDCT) == 0) {
        encoded.assign(reinterpret_cast<const char*>(jpeg), size);
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    return encoded;
}

}  // namespace trovix
