/*
 * Creates the handle's closed TIFF image and stores the chosen compression code.
 */
#include "ImageHandle.h"

namespace linkapply {

ImageHandle::ImageHandle() : image_(std::make_unique<TiffImage>()) {}

ImageHandle::~ImageHandle() = default;

int ImageHandle::setCompression(int code) {
    // The field is signed, so 32946 is kept as -32590; TiffImage::writeHeader casts it back to
    // 32946.
    image_->compression = static_cast<std::int16_t>(static_cast<std::uint16_t>(code & 0xFFFF));
    return 1;
}

}  // namespace linkapply
