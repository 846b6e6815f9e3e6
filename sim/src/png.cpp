// Display snapshots as PNG files, written by libpng (8-bit RGB, zlib's
// default compression).
#include "sim/display.h"

#include <png.h>

#include <cstring>

namespace sim {

bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb) {
    // The pixel count is multiplied in size_t so that the product of two ints is not computed in
    // int.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(rgb.size() * 3);
    // Each pixel is 0x00RRGGBB with the top byte dropped: 0x00FF8000 becomes FF 80 00.
    for (uint32_t p : rgb) {
        bytes.push_back(static_cast<uint8_t>(p >> 16));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
        bytes.push_back(static_cast<uint8_t>(p));
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng take packed rows of width * 3 bytes.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
    // Frees libpng's state whether or not the write succeeded.
    png_image_free(&image);
    return ok;
}

} // namespace sim
