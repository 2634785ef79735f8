// Board squares, pieces, the cursor and selection overlays, and the window icon.
#include "tools/artwork.h"

#include <algorithm>
#include <cmath>

namespace artwork {

namespace {

struct PieceColours {
    Rgb faceLight; // highlight where the light falls, top left
    Rgb face;
    Rgb faceEdge;
    Rgb side; // the edge of the disc below the face
    Rgb outline;
    Rgb rimLight; // thin highlight on the upper edge of the face
    double rimLightAlpha;
};

constexpr PieceColours whitePiece = {
    rgb(0xfffdf6), rgb(0xf1e7cf), rgb(0xcdbd98), rgb(0xa8956c), rgb(0x4f4028), rgb(0xffffff), 0.0};
constexpr PieceColours blackPiece = {rgb(0x75706a), rgb(0x2e2c2a), rgb(0x151413), rgb(0x0c0b0a),
                                     rgb(0x000000), rgb(0xb8b2a8), 0.75};

// Wavy grain lines across a square, to read as wood without noise that would bloat the PNG.
void drawGrain(cairo_t* cr, double x, double y, double size, bool vertical, Rgb colour,
               double alpha) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, size, size);
    cairo_clip(cr);
    const int lines = 6;
    const double width = std::max(0.6, size / 40);
    for (int i = 0; i < lines; ++i) {
        const double offset = (i + 0.5) * size / lines + std::sin(i * 2.1) * size / 20;
        const double amplitude = size * (0.015 + 0.01 * ((i * 7) % 3));
        const double phase = i * 1.7;
        for (int step = 0; step <= 24; ++step) {
            const double along = step * size / 24;
            const double across =
                offset + amplitude * std::sin(along / size * 2 * kPi * 1.3 + phase);
            const double px = vertical ? x + across : x + along;
            const double py = vertical ? y + along : y + across;
            if (step == 0) {
                cairo_move_to(cr, px, py);
            } else {
                cairo_line_to(cr, px, py);
            }
        }
        setColour(cr, colour, alpha * (0.6 + 0.4 * ((i * 5) % 3) / 2.0));
        cairo_set_line_width(cr, width * (1 + (i % 2)));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawCrown(cairo_t* cr, double cx, double cy, double width) {
    const double h = width * 0.72;
    const double left = cx - width / 2;
    const double right = cx + width / 2;
    const double top = cy - h / 2;
    const double bottom = cy + h / 2;

    cairo_new_path(cr);
    cairo_move_to(cr, left + width * 0.06, bottom);
    cairo_line_to(cr, left, top + h * 0.22);
    cairo_line_to(cr, left + width * 0.28, top + h * 0.52);
    cairo_line_to(cr, cx, top);
    cairo_line_to(cr, right - width * 0.28, top + h * 0.52);
    cairo_line_to(cr, right, top + h * 0.22);
    cairo_line_to(cr, right - width * 0.06, bottom);
    cairo_close_path(cr);

    fillGold(cr, top, bottom, 0.55);
    const double line = std::max(1.0, width / 13);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, line);
    setColour(cr, palette::inkBrown);
    cairo_stroke(cr);

    // The band across the foot of the crown.
    cairo_move_to(cr, left + width * 0.1, bottom - h * 0.26);
    cairo_line_to(cr, right - width * 0.1, bottom - h * 0.26);
    cairo_set_line_width(cr, line * 0.8);
    setColour(cr, palette::inkBrown, 0.8);
    cairo_stroke(cr);

    // Pearls on the three points, where the crown is large enough to show them.
    if (width < 14) {
        return;
    }
    const double pearl = width * 0.075;
    const double tips[3][2] = {{left, top + h * 0.22}, {cx, top}, {right, top + h * 0.22}};
    for (const auto& tip : tips) {
        cairo_arc(cr, tip[0], tip[1], pearl, 0, 2 * kPi);
        setColour(cr, palette::gold);
        cairo_fill_preserve(cr);
        setColour(cr, palette::inkBrown);
        cairo_set_line_width(cr, line * 0.7);
        cairo_stroke(cr);
    }
}

} // namespace

void drawPiece(cairo_t* cr, double cx, double cy, double radius, Side side, bool king) {
    const PieceColours& c = side == Side::White ? whitePiece : blackPiece;
    const double rim = std::max(1.5, radius * 0.2); // the visible height of the disc's edge
    const double faceY = cy - rim / 2;
    const double baseY = cy + rim / 2;
    cairo_save(cr);

    // Soft shadow falling down and to the right.
    cairo_pattern_t* shadow =
        cairo_pattern_create_radial(cx + radius * 0.1, baseY + radius * 0.12, radius * 0.7,
                                    cx + radius * 0.1, baseY + radius * 0.12, radius * 1.18);
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shadow);
    cairo_arc(cr, cx + radius * 0.1, baseY + radius * 0.12, radius * 1.18, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);

    // The disc's edge: the lower circle and the band up to the face, lit from the left.
    cairo_new_path(cr);
    cairo_arc(cr, cx, baseY, radius, 0, kPi);
    cairo_arc(cr, cx, faceY, radius, kPi, 2 * kPi);
    cairo_close_path(cr);
    cairo_pattern_t* wall = cairo_pattern_create_linear(cx - radius, 0, cx + radius, 0);
    addStop(wall, 0, shade(c.side, 0.15));
    addStop(wall, 0.35, shade(c.side, 0.3));
    addStop(wall, 1, shade(c.side, -0.35));
    cairo_set_source(cr, wall);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(wall);
    cairo_set_line_width(cr, std::max(1.0, radius / 12));
    setColour(cr, c.outline, 0.9);
    cairo_stroke(cr);

    // The face, lit from the top left.
    cairo_arc(cr, cx, faceY, radius, 0, 2 * kPi);
    cairo_pattern_t* face = cairo_pattern_create_radial(cx - radius * 0.35, faceY - radius * 0.4,
                                                        radius * 0.05, cx, faceY, radius * 1.05);
    addStop(face, 0, c.faceLight);
    addStop(face, 0.55, c.face);
    addStop(face, 1, c.faceEdge);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // Thin light rim along the upper edge, so that a dark piece stands out from a dark square.
    if (c.rimLightAlpha > 0) {
        cairo_arc(cr, cx, faceY, radius - 0.5, kPi * 1.0, kPi * 2.0);
        cairo_pattern_t* rimLight = cairo_pattern_create_linear(0, faceY - radius, 0, faceY);
        addStop(rimLight, 0, c.rimLight, c.rimLightAlpha);
        addStop(rimLight, 1, c.rimLight, 0);
        cairo_set_source(cr, rimLight);
        cairo_set_line_width(cr, std::max(1.0, radius / 10));
        cairo_stroke(cr);
        cairo_pattern_destroy(rimLight);
    }

    // The turned groove of the face: a dark ring with a light one just below it.
    const double groove = radius * 0.7;
    const double grooveWidth = std::max(0.8, radius * 0.07);
    cairo_set_line_width(cr, grooveWidth);
    cairo_arc(cr, cx, faceY + grooveWidth * 0.7, groove, 0, 2 * kPi);
    setColour(cr, side == Side::White ? rgb(0xffffff) : rgb(0x8a847c), 0.55);
    cairo_stroke(cr);
    cairo_arc(cr, cx, faceY, groove, 0, 2 * kPi);
    setColour(cr, side == Side::White ? rgb(0x8c7a55) : rgb(0x000000), 0.6);
    cairo_stroke(cr);

    cairo_arc(cr, cx, faceY, radius, 0, 2 * kPi);
    cairo_set_line_width(cr, std::max(1.0, radius / 12));
    setColour(cr, c.outline, 0.9);
    cairo_stroke(cr);

    if (king) {
        drawCrown(cr, cx, faceY + radius * 0.02, radius * 1.12);
    }
    cairo_restore(cr);
}

void drawSquare(cairo_t* cr, double x, double y, double size, bool dark) {
    const Rgb base = dark ? palette::walnut : palette::maple;
    cairo_pattern_t* wood = cairo_pattern_create_linear(x, y, x + size, y + size);
    addStop(wood, 0, shade(base, 0.08));
    addStop(wood, 1, shade(base, -0.08));
    cairo_set_source(cr, wood);
    cairo_rectangle(cr, x, y, size, size);
    cairo_fill(cr);
    cairo_pattern_destroy(wood);
    // Light squares have their grain across, dark squares along, like an inlaid board.
    drawGrain(cr, x, y, size, dark, dark ? rgb(0x3c1e0a) : rgb(0x9c7440), dark ? 0.17 : 0.2);
}

void paintSquarePicture(Canvas& canvas, SquareContent content) {
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    drawSquare(cr, 0, 0, size, content != SquareContent::Light);
    const double radius = size * 0.37;
    switch (content) {
    case SquareContent::Light:
    case SquareContent::Empty:
        break;
    case SquareContent::WhiteMan:
        drawPiece(cr, size / 2, size / 2, radius, Side::White, false);
        break;
    case SquareContent::WhiteKing:
        drawPiece(cr, size / 2, size / 2, radius, Side::White, true);
        break;
    case SquareContent::BlackMan:
        drawPiece(cr, size / 2, size / 2, radius, Side::Black, false);
        break;
    case SquareContent::BlackKing:
        drawPiece(cr, size / 2, size / 2, radius, Side::Black, true);
        break;
    }
}

void paintCursor(Canvas& canvas) {
    // A bright yellow frame along the edges of the square, thicker at the corners, outlined by a
    // dark hairline so that it shows on light and dark squares alike; the inside stays clear.
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    const double frame = std::max(2.0, std::round(size * 0.06));
    const double corner = frame + std::max(1.0, std::round(size * 0.03));
    const double cornerLength = std::round(size * 0.28);
    auto strokeShape = [&](double widen) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_rectangle(cr, 1 + frame / 2, 1 + frame / 2, size - 2 - frame, size - 2 - frame);
        cairo_set_line_width(cr, frame + widen);
        cairo_stroke(cr);
        const double near = 1 + corner / 2;
        const double far = size - near;
        const double ends[4][6] = {{near, cornerLength, near, near, cornerLength, near},
                                   {size - cornerLength, near, far, near, far, cornerLength},
                                   {far, size - cornerLength, far, far, size - cornerLength, far},
                                   {cornerLength, far, near, far, near, size - cornerLength}};
        cairo_set_line_width(cr, corner + widen);
        for (const auto& e : ends) {
            cairo_move_to(cr, e[0], e[1]);
            cairo_line_to(cr, e[2], e[3]);
            cairo_line_to(cr, e[4], e[5]);
            cairo_stroke(cr);
        }
    };
    cairo_push_group(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    strokeShape(2);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.6);
    setColour(cr, palette::cursorYellow);
    strokeShape(0);
}

void paintSelection(Canvas& canvas) {
    // A glowing cyan ring hugging the chosen piece: well inside the cursor's frame and of
    // another colour, so that both show when the cursor is on the chosen piece.
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    const double centre = size / 2;
    const double ring = size * 0.37 + std::max(0.5, size * 0.02);
    const double core = std::max(1.5, size * 0.06);
    for (int i = 4; i >= 1; --i) {
        cairo_arc(cr, centre, centre, ring, 0, 2 * kPi);
        cairo_set_line_width(cr, core + i * std::max(1.0, size * 0.035));
        setColour(cr, palette::selectionCyan, 0.14);
        cairo_stroke(cr);
    }
    cairo_arc(cr, centre, centre, ring, 0, 2 * kPi);
    cairo_set_line_width(cr, core);
    setColour(cr, palette::selectionCyan);
    cairo_stroke(cr);
    cairo_arc(cr, centre, centre, ring, 0, 2 * kPi);
    cairo_set_line_width(cr, core * 0.35);
    setColour(cr, rgb(0xffffff), 0.8);
    cairo_stroke(cr);
}

// The computer's move is marked in orange, a colour of neither the cursor nor the selection,
// with a dark edge so that it shows on the dark square and on a black piece alike; both marks
// lie between the cursor's frame and the piece, so that all three show together.
namespace {

// Strokes the current path in orange over a darker, wider stroke.
void strokeOrange(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width + std::max(1.0, width * 0.6));
    setColour(cr, shade(palette::computerOrange, -0.6), 0.7);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, width);
    setColour(cr, palette::computerOrange);
    cairo_stroke(cr);
}

} // namespace

void paintMoveFrom(Canvas& canvas) {
    // The outline of the piece that stood here, dashed: a place left empty.
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    const double ring = size * 0.3;
    const double dash = 2 * kPi * ring / 12;
    const double dashes[2] = {dash * 0.55, dash * 0.45};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_arc(cr, size / 2, size / 2, ring, 0, 2 * kPi);
    strokeOrange(cr, std::max(1.5, size * 0.07));
}

void paintMoveTo(Canvas& canvas) {
    // Four short orange arrowheads pointing at the piece from the square's diagonals.
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    const double inset = std::max(3.0, std::round(size * 0.12));
    const double arm = std::max(2.0, size * 0.13);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double corners[4][3] = {{inset, inset, 1},
                                  {size - inset, inset, -1},
                                  {inset, size - inset, -1},
                                  {size - inset, size - inset, 1}};
    for (const auto& corner : corners) {
        const double x = corner[0], y = corner[1];
        const double dx = x < size / 2 ? 1 : -1, dy = y < size / 2 ? 1 : -1;
        cairo_move_to(cr, x + dx * arm, y);
        cairo_line_to(cr, x + dx * arm, y + dy * arm);
        cairo_line_to(cr, x, y + dy * arm);
        // On a small square the shaft would fill the arrowhead in.
        if (size >= 40) {
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + dx * arm, y + dy * arm);
        }
        strokeOrange(cr, std::max(1.5, size * 0.06));
    }
}

// A crowned white piece on a dark board square; the piece's radius is `share` of the width.
static void paintIconDesign(Canvas& canvas, double share) {
    cairo_t* cr = canvas.cr();
    const double size = canvas.width();
    drawSquare(cr, 0, 0, size, true);
    drawPiece(cr, size / 2, size / 2, size * share, Side::White, true);
}

void paintIcon(Canvas& canvas) {
    paintIconDesign(canvas, 0.42);
}

void paintMaskableIcon(Canvas& canvas) {
    // A phone's launcher cuts the icon to its own shape (a circle, a rounded square) and keeps
    // at least the middle circle of 80% of the width: the square fills the whole picture and
    // the piece, its edge and shadow included, stays inside that circle.
    paintIconDesign(canvas, 0.3);
}

void fillGold(cairo_t* cr, double top, double bottom, double middle) {
    cairo_pattern_t* gold = cairo_pattern_create_linear(0, top, 0, bottom);
    addStop(gold, 0, palette::goldLight);
    addStop(gold, middle, palette::gold);
    addStop(gold, 1, palette::goldDark);
    cairo_set_source(cr, gold);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gold);
}

} // namespace artwork
