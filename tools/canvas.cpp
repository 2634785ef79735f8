/*
 * Draws artwork on cairo image surfaces and saves it as PNG files. A Canvas owns one surface and
 * one context: callers draw through the context, then a write method flushes the surface, unpacks
 * its pixels into plain byte rows and hands them to one shared libpng writer. The palette route
 * puts libimagequant between those two steps, while the depth reduction edits the surface's pixels
 * in place and so belongs after the drawing and before the writing. The text helpers measure and
 * draw with the font held in a context, so useFont has to come first on any context passed to
 * them.
 */
#include "tools/canvas.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <libimagequant.h>
#include <png.h>

namespace artwork {

Rgb shade(Rgb colour, double amount) {
    // A channel moves the fraction |amount| of the way to its target: 0.2 with amount 0.5 becomes
    // 0.6, and 0.8 with -0.25 becomes 0.6. An amount of 0 changes nothing; beyond -1 or 1 the
    // result overshoots the target.
    const double target = amount > 0 ? 1.0 : 0.0;
    const double t = std::fabs(amount);
    return {colour.r + (target - colour.r) * t, colour.g + (target - colour.g) * t,
            colour.b + (target - colour.b) * t};
}

Canvas::Canvas(int width, int height, bool withAlpha)
    : surface_(cairo_image_surface_create(withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                          width, height)),
      cr_(cairo_create(surface_)) {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot create a picture of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    }
    // An opaque picture starts black; a transparent one starts fully clear.
    cairo_save(cr_);
    // SOURCE replaces colour and alpha outright, whereas painting a clear colour with the default
    // OVER would have no effect. The surrounding save and restore keep the operator from reaching
    // later drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, 0, 0, 0, withAlpha ? 0.0 : 1.0);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

Canvas::Canvas(const std::string& pngPath)
    : surface_(cairo_image_surface_create_from_png(pngPath.c_str())), cr_(cairo_create(surface_)) {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        // The destructor does not run when a constructor throws, so both handles are released
        // here. On a failed surface cairo_create still returns a context object, one in an error
        // state.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        throw std::runtime_error("cannot read " + pngPath);
    }
}

Canvas::~Canvas() {
    // The context holds its own reference to the surface, so the surface goes only when both are
    // released.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

int Canvas::width() const {
    return cairo_image_surface_get_width(surface_);
}
int Canvas::height() const {
    return cairo_image_surface_get_height(surface_);
}

void Canvas::paste(const Canvas& picture, double x, double y) {
    cairo_save(cr_);
    // The offset is in the context's current coordinates, so a transform or clip set on it applies
    // here too.
    cairo_set_source_surface(cr_, picture.surface(), x, y);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

namespace {

// The picture as rows of 8-bit RGB, or RGBA for a picture with alpha (cairo keeps colours
// multiplied by alpha; PNG keeps them straight).
std::vector<unsigned char> pngRows(cairo_surface_t* surface, bool alpha) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rows;
    rows.reserve(static_cast<size_t>(width) * height * (alpha ? 4 : 3));
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by stride, which may be larger than width * 4.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // The top byte of an RGB24 pixel is undefined, so opaque pictures use 255, with which
            // the division below returns each colour unchanged.
            const std::uint32_t a = alpha ? row[x] >> 24 : 255;
            for (int shift : {16, 8, 0}) {
                const std::uint32_t c = (row[x] >> shift) & 0xff;
                // Undoes the multiplication by alpha, rounding to nearest: c = 64 with a = 128
                // gives (16320 + 64) / 128 = 128. A clear pixel has no colour to recover and would
                // divide by zero, so it becomes 0.
                rows.push_back(static_cast<unsigned char>(a == 0 ? 0 : (c * 255 + a / 2) / a));
            }
            if (alpha) {
                rows.push_back(static_cast<unsigned char>(a));
            }
        }
    }
    return rows;
}

// Writes rows of `bytesPerPixel` bytes in the PNG colour type `colourType`, with `palette` for
// an indexed picture. Written with libpng rather than cairo's writer, to leave out row
// filters: on flat artwork they win nothing in size (the files come out smaller without
// them), and undoing them is most of the time the game spends decoding a picture, the title's
// at start-up among them.
void writePngRows(const std::string& path, int width, int height, int colourType, int bytesPerPixel,
                  std::vector<unsigned char>& pixels, const std::vector<png_color>& palette = {}) {
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        // These point into `pixels`, which must hold height * rowBytes bytes and keep its storage
        // until the image is written.
        rows.push_back(pixels.data() + y * rowBytes);
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // With no handlers given, libpng reports an error by jumping back to this setjmp, which then
    // returns non-zero and takes the cleanup branch. The vectors are complete before this point,
    // so a jump skips none of their destructors.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // Writes the header chunks, so the size, colour type and palette must be set by now.
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may only show up here.
    if (std::fclose(out) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

void Canvas::writePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    // The format decides both the row layout and the PNG colour type, which have to agree.
    const bool alpha = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
    std::vector<unsigned char> pixels = pngRows(surface_, alpha);
    writePngRows(path, width(), height(), alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 alpha ? 4 : 3, pixels);
}

void Canvas::writePalettePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32) {
        throw std::runtime_error("a picture with a palette must be opaque: " + path);
    }
    const std::vector<unsigned char> rgb = pngRows(surface_, false);
    std::vector<unsigned char> rgba;
    rgba.reserve(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // libimagequant takes four bytes a pixel, so each gets a full alpha.
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    liq_attr* attributes = liq_attr_create();
    // The image refers to `rgba` without copying it, so the vector has to outlive it. The last
    // argument, 0, selects the default gamma.
    liq_image* image = liq_image_create_rgba(attributes, rgba.data(), width(), height(), 0);
    liq_result* result = nullptr;
    std::vector<unsigned char> indices(static_cast<size_t>(width()) * height());
    // The chain stops at the first failure, so `result` is used only after a successful
    // quantization, and the cleanup below runs either way.
    const bool ok =
        image != nullptr && liq_image_quantize(image, attributes, &result) == LIQ_OK &&
        liq_set_dithering_level(result, 1.0f) == LIQ_OK &&
        liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
    std::vector<png_color> palette;
    if (ok) {
        // Read after remapping, which can still adjust the palette, and copied because the
        // library's palette goes with `result`.
        const liq_palette* colours = liq_get_palette(result);
        for (unsigned i = 0; i < colours->count; ++i) {
            const liq_color& c = colours->entries[i];
            palette.push_back({c.r, c.g, c.b});
        }
    }
    if (result != nullptr) {
        liq_result_destroy(result);
    }
    if (image != nullptr) {
        liq_image_destroy(image);
    }
    liq_attr_destroy(attributes);
    // Thrown only now, once the library's objects are released.
    if (!ok) {
        throw std::runtime_error("cannot reduce to a palette: " + path);
    }
    writePngRows(path, width(), height(), PNG_COLOR_TYPE_PALETTE, 1, indices, palette);
}

void Canvas::reduceToVideoDepth(int depth) {
    if (depth != 15 && depth != 16) {
        return;
    }
    // Bits kept of red, green and blue.
    const int bits[3] = {5, depth == 16 ? 6 : 5, 5};
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width(); ++x) {
            // Thresholds run from 0.03125 to 0.96875. Being below 1, they never lift a value that
            // is already a multiple of the step.
            const double threshold = (bayer[y % 4][x % 4] + 0.5) / 16;
            std::uint32_t pixel = row[x] & 0xff000000u;
            for (int channel = 0; channel < 3; ++channel) {
                const int shift = 16 - 8 * channel;
                const int value = static_cast<int>((row[x] >> shift) & 0xff);
                const int step = 1 << (8 - bits[channel]);
                // With 5 bits the step is 8, so 100 gives 12.5: thresholds of 0.5 and more round
                // it up to 104, the others down to 96. Each happens in 8 of the 16 cells, which
                // averages 100.
                const int level = static_cast<int>(std::floor(value / double(step) + threshold));
                // Near white the level can pass the last one: 255 / 8 + 0.5 floors to 32, and 32 *
                // 8 = 256 would spill into the next channel. The cap holds it at 248.
                const int rounded = std::min(level * step, 256 - step);
                pixel |= static_cast<std::uint32_t>(rounded) << shift;
            }
            row[x] = pixel;
        }
    }
    // Tells cairo that the pixels were changed directly, so it drops anything it had cached from
    // them.
    cairo_surface_mark_dirty(surface_);
}

void useFont(cairo_t* cr, double px, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, px);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Rounds font metrics and advances to whole pixels, the same way for measuring and drawing.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

namespace {

// Text is measured on a scratch surface, with the same options it is drawn with.
struct Measure {
    // One pixel is enough, since text extents do not depend on the surface's size.
    Canvas canvas{1, 1, true};
};

} // namespace

FontMetrics fontMetrics(double px, bool bold) {
    Measure m;
    useFont(m.canvas.cr(), px, bold);
    cairo_font_extents_t font;
    cairo_font_extents(m.canvas.cr(), &font);
    cairo_text_extents_t capital;
    cairo_text_extents(m.canvas.cr(), "H", &capital);
    // Cairo's y axis points down, so a bearing above the baseline is negative.
    return {font.ascent, font.descent, -capital.y_bearing};
}

double textWidth(const std::string& text, double px, bool bold) {
    Measure m;
    useFont(m.canvas.cr(), px, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(m.canvas.cr(), text.c_str(), &extents);
    // The advance, unlike the ink width, counts side bearings and trailing spaces, so it tells
    // where following text starts.
    return extents.x_advance;
}

void drawText(cairo_t* cr, const std::string& text, double x, double baseline, Rgb colour,
              double shadowOffset) {
    // The shadow goes first so that the text covers it; an offset of 0 or less draws none.
    if (shadowOffset > 0) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_move_to(cr, x + shadowOffset, baseline + shadowOffset);
        cairo_show_text(cr, text.c_str());
    }
    setColour(cr, colour);
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

void drawCentredText(cairo_t* cr, const std::string& text, double cx, double baseline, Rgb colour,
                     double shadowOffset) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Starts the text on a whole pixel: an advance of 45 centred on 160 gives 137.5, rounded to
    // 138.
    drawText(cr, text, std::round(cx - extents.x_advance / 2), baseline, colour, shadowOffset);
}

void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    const double quarter = kPi / 2;
    // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
    // arcs run clockwise from the top right corner, cairo joins them with the straight sides, and
    // closing adds the top edge. The radius should be at most half the shorter side, and the
    // caller fills or strokes the path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -quarter, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, quarter);
    cairo_arc(cr, x + radius, y + height - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

} // namespace artwork
