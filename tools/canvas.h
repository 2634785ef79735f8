// Drawing surface and text helpers of the artwork tool, a thin layer over cairo.
#pragma once

#include <cairo.h>
#include <string>

namespace artwork {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r;
    double g;
    double b;
};

// A colour written as 0xRRGGBB, as in a paint program.
constexpr Rgb rgb(unsigned hex) {
    return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

// The colour mixed with white (amount > 0) or black (amount < 0).
Rgb shade(Rgb colour, double amount);

inline void setColour(cairo_t* cr, Rgb colour, double alpha = 1.0) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

inline void addStop(cairo_pattern_t* pattern, double offset, Rgb colour, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, colour.r, colour.g, colour.b, alpha);
}

// One picture being drawn. Opaque pictures are saved as RGB PNGs, the others keep their alpha.
class Canvas {
  public:
    Canvas(int width, int height, bool withAlpha);
    // Wraps a picture read back from a PNG file; throws if the file cannot be read.
    explicit Canvas(const std::string& pngPath);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const;
    int height() const;

    // Draws another picture with its top-left corner at (x, y), as SDL_BlitSurface would.
    void paste(const Canvas& picture, double x, double y);
    void writePng(const std::string& path) const;
    // Writes an opaque picture as a PNG of at most 256 colours (libimagequant's palette and
    // dithering): SDL decodes it to an 8-bit surface, a third of the data of an RGB picture,
    // and copies it onto the 16-bit screen through a table instead of converting each pixel.
    // Only for pictures that are drawn onto the screen and never drawn on: SDL would bring
    // what is drawn onto such a picture down to its palette.
    void writePalettePng(const std::string& path) const;
    // Rounds an opaque picture to the colours of a 15- or 16-bit screen with an ordered
    // dither, so that gradients show no bands there; colours such a screen shows exactly are
    // kept. Deeper screens keep all colours.
    void reduceToVideoDepth(int depth);

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// The game's face, DejaVu Sans, at a size in pixels; grey antialiasing with slight hinting
// keeps small text crisp in the 320x240 layout.
void useFont(cairo_t* cr, double px, bool bold);

struct FontMetrics {
    double ascent;    // of the face, above the baseline
    double descent;   // of the face, below the baseline
    double capHeight; // height of a capital letter
};

FontMetrics fontMetrics(double px, bool bold);
double textWidth(const std::string& text, double px, bool bold);

// Text with its left end at x on the given baseline, with an optional drop shadow.
void drawText(cairo_t* cr, const std::string& text, double x, double baseline, Rgb colour,
              double shadowOffset = 0.0);
// The same, horizontally centred on cx.
void drawCentredText(cairo_t* cr, const std::string& text, double cx, double baseline, Rgb colour,
                     double shadowOffset = 0.0);

// Path of a rectangle with rounded corners.
void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius);

} // namespace artwork
