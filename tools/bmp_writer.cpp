// A minimal BMP writer for the window icon: cairo writes PNG only, SDL_LoadBMP reads BMP only.
#include "tools/artwork.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace artwork {

namespace {

void put16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xff));
    }
}

} // namespace

void writeBmp(const Canvas& canvas, const std::string& path) {
    cairo_surface_flush(canvas.surface());
    const int width = canvas.width();
    const int height = canvas.height();
    const int stride = cairo_image_surface_get_stride(canvas.surface());
    const unsigned char* pixels = cairo_image_surface_get_data(canvas.surface());
    // Rows of 3-byte pixels are padded to a multiple of four bytes.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    const std::uint32_t headerBytes = 14 + 40;

    std::vector<unsigned char> out;
    out.reserve(headerBytes + imageBytes);
    // File header.
    out.push_back('B');
    out.push_back('M');
    put32(out, headerBytes + imageBytes);
    put32(out, 0);
    put32(out, headerBytes);
    // BITMAPINFOHEADER: a positive height means rows are stored bottom-up.
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);  // planes
    put16(out, 24); // bits per pixel
    put32(out, 0);  // no compression
    put32(out, imageBytes);
    put32(out, 2835); // 72 dots per inch, in dots per metre
    put32(out, 2835);
    put32(out, 0); // no palette
    put32(out, 0);

    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
        for (int x = 0; x < width; ++x) {
            // cairo keeps a pixel as 0xAARRGGBB in a native 32-bit word; BMP wants B, G, R.
            out.push_back(static_cast<unsigned char>(row[x] & 0xff));
            out.push_back(static_cast<unsigned char>((row[x] >> 8) & 0xff));
            out.push_back(static_cast<unsigned char>((row[x] >> 16) & 0xff));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad) {
            out.push_back(0);
        }
    }

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace artwork
