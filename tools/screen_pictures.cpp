// Full-screen pictures, the menu and settings texts and the arrow that points at them.
#include "tools/artwork.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace artwork {

// Lays out and paints the full-screen pictures, the settings texts and the arrow, all from the
// positions in a DisplayProfile. metricsFor comes first: it derives the text size, gaps and arrow
// shape that the box, checking and menu or settings painting functions share. labelBoxes and
// valueBoxes turn these into picture sizes and baselines, and layoutProblems reports what does not
// fit, so it should be consulted before painting. The paint functions work from back to front,
// felt first, and repeat the same position sums, so a change to one formula must be made in its
// counterparts too.
const char* const menuItems[6] = {"Return to Game", "New Game", "Save Game",
                                  "Load Game",      "Config",   "Exit Game"};

namespace {

struct LabelText {
    const char* file;
    const char* text;
};

// Indexed by settings row less one, so row 2 is resolution.png. The file names must match those
// the game and the previews load.
constexpr LabelText labelTexts[4] = {
    {"mode.png", "Mode"},
    {"resolution.png", "Resolution"},
    {"fullscreen.png", "Fullscreen"},
    {"exit.png", "Exit"},
};

// The two values of settings rows 1 to 3.
constexpr LabelText valueTexts[3][2] = {
    {{"singleplayer.png", "1 Player"}, {"multiplayer.png", "2 Players"}},
    {{"320x240.png", "320x240"}, {"800x600.png", "800x600"}},
    {{"on.png", "On"}, {"off.png", "Off"}},
};

// Top margin above a capital letter in a label picture.
int labelPadTop(double textPx) {
    // A quarter of the text size, rounded: 20 pixels of text give a margin of 5.
    return static_cast<int>(std::round(textPx * 0.25));
}

// Boxes that merely touch do not overlap: one from 0 to 10 and another starting at 10 fail the
// strict comparison.
bool overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// The result puts the size before the position, as in "mode.png (80x24 at 10,20)", although the
// parameters come the other way round.
std::string describe(const std::string& name, int x, int y, int w, int h) {
    return name + " (" + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) +
           "," + std::to_string(y) + ")";
}

// A miniature board in the starting position, for the loading screen.
void drawMiniBoard(cairo_t* cr, double left, double top, double square) {
    // The frame is about 0.3 of a square and at least 2 pixels wide; squares of 10 get a frame of
    // 3, which makes the whole board 86 across. paintLoading counts on this share when it picks
    // the square size.
    const double frame = std::max(2.0, std::round(square * 0.3));
    roundedRectangle(cr, left - frame, top - frame, 8 * square + 2 * frame, 8 * square + 2 * frame,
                     frame * 0.6);
    setColour(cr, palette::frameWood);
    // Keeps the path, so that the stroke below can outline the same shape.
    cairo_fill_preserve(cr);
    setColour(cr, rgb(0x000000), 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            const bool dark = (c + r) % 2 == 1;
            const double x = left + (c - 1) * square;
            const double y = top + (r - 1) * square;
            drawSquare(cr, x, y, square, dark);
            // Rows 1 to 3 are White's and 6 to 8 Black's, on dark squares only, matching the real
            // board's start.
            if (dark && (r <= 3 || r >= 6)) {
                drawPiece(cr, x + square / 2, y + square / 2, square * 0.37,
                          r <= 3 ? Side::White : Side::Black, false);
            }
        }
    }
}

} // namespace

double boardFrameWidth(const DisplayProfile& p) {
    // At most a third of a square.
    const int boardSize = 8 * p.squareSize;
    // The narrowest free strip on the four sides of the board. The lower one ends 2 pixels above
    // the status line, which leaves room for the gold rule drawn there.
    const int margin = std::min({p.boardTop, p.statusTop - (p.boardTop + boardSize) - 2,
                                 p.boardLeft, p.screenWidth - (p.boardLeft + boardSize)});
    // Whichever limit is smaller wins, in whole pixels: a margin of 10 with squares of 24 gives
    // min(8, 8.16), so 8. Without free space the result is below 1, which layoutProblems reports.
    return std::floor(std::min(margin * 0.8, p.squareSize * 0.34));
}

// The order matters here: the font, gaps and arrow all follow from textPx, and the arrow's size
// also needs the font's capital height.
Metrics metricsFor(const DisplayProfile& p) {
    Metrics m{};
    // Text as large as the closest menu rows allow.
    int closestRows = INT_MAX;
    // Six menu rows have five gaps. The positions are used from index 1, and the rows must run
    // downwards for the differences to be positive.
    for (int i = 1; i < 6; ++i) {
        closestRows = std::min(closestRows, p.menuArrowPos[i + 1].y - p.menuArrowPos[i].y);
    }
    // With the closest rows 25 pixels apart the text is 20 pixels, textGap 8 and labelPadX 4.
    m.textPx = std::round(closestRows * 0.8);
    m.font = fontMetrics(m.textPx, true);
    m.textGap = static_cast<int>(std::round(m.textPx * 0.4));
    m.labelPadX = static_cast<int>(std::round(m.textPx * 0.2));

    // Settings labels sit lower than their arrows. The arrow points at the middle of the
    // label's capitals, so its point lies that much lower inside arrow.png.
    int drop = INT_MIN;
    int room = INT_MAX;
    // One arrow.png serves all rows, so it is fitted to the worst of them: the label lying lowest
    // below its arrow and the one closest to its right.
    for (int i = 1; i <= 4; ++i) {
        drop = std::max(drop, p.settingsLabelPos[i].y - p.settingsArrowPos[i].y);
        room = std::min(room, p.settingsLabelPos[i].x - p.settingsArrowPos[i].x);
    }
    // A label above its arrow counts as level with it. For example, a drop of 3, a top margin of 5
    // and capitals 14 high put the point at 3 + 5 + 7 = 15.
    m.arrowMidY = std::max(drop, 0) + labelPadTop(m.textPx) + m.font.capHeight / 2;
    const double arrowShapeHeight = std::round(m.textPx);
    // Half the arrow below its point, plus 2 pixels for the dark edge and the shadow: 15 + 10 + 2
    // = 27.
    m.arrowHeight = static_cast<int>(std::ceil(m.arrowMidY + arrowShapeHeight / 2 + 2));
    // The arrow reaches up to the label text, leaving textGap.
    m.arrowWidth = room + m.labelPadX - m.textGap;
    // The arrow is 1.7 times its height long, but never so long that its tail comes closer than
    // half a pixel to the left edge.
    m.arrowTailX = m.arrowWidth - 1.5 - std::min(m.arrowWidth - 2.0, arrowShapeHeight * 1.7);
    return m;
}

// Returns the boxes in row order, so row r is at index r - 1; valueBoxes and paintConfig rely on
// that.
std::vector<TextBox> labelBoxes(const DisplayProfile& p, const Metrics& m) {
    std::vector<TextBox> boxes;
    for (int i = 1; i <= 4; ++i) {
        TextBox box;
        box.file = labelTexts[i - 1].file;
        box.text = labelTexts[i - 1].text;
        box.row = i;
        box.x = p.settingsLabelPos[i].x;
        box.y = p.settingsLabelPos[i].y;
        // Capitals centred on the arrow's point.
        const double arrowPoint = p.settingsArrowPos[i].y + m.arrowMidY;
        // Measured from the top of the label's picture. With the arrow at y 100, its point 15
        // lower, the label at y 103 and capitals 14 high, this is 115 - 103 + 7 = 19.
        box.baseline = std::round(arrowPoint - box.y + m.font.capHeight / 2);
        box.textX = m.labelPadX;
        // Rounded up before the padding is added on both sides, so a fraction of a pixel is not
        // cut from the text.
        box.width =
            static_cast<int>(std::ceil(textWidth(box.text, m.textPx, true))) + 2 * m.labelPadX;
        // Leaves room for the letters' descent below the baseline and one spare row of pixels.
        box.height = static_cast<int>(std::ceil(box.baseline + m.font.descent)) + 1;
        boxes.push_back(box);
    }
    return boxes;
}

// Returns two boxes for each row, in row order, so the pair of row r starts at index 2 * (r - 1).
// paintConfig picks the first of a pair by that index.
std::vector<TextBox> valueBoxes(const DisplayProfile& p, const Metrics& m) {
    const std::vector<TextBox> labels = labelBoxes(p, m);
    std::vector<TextBox> boxes;
    for (int row = 1; row <= 3; ++row) {
        // Converts the label's baseline to a screen position and back to one inside the value's
        // picture: 103 + 19 - 105 = 17 for a value picture at y 105.
        const TextBox& label = labels[row - 1];
        // On the label's baseline, whatever the picture's own position.
        const double baseline = label.y + label.baseline - p.settingsValuePos[row].y;
        // Both texts are measured before either box is made, because each box needs the larger
        // width.
        double widest = 0;
        for (const LabelText& value : valueTexts[row - 1]) {
            widest = std::max(widest, textWidth(value.text, m.textPx, true));
        }
        for (const LabelText& value : valueTexts[row - 1]) {
            TextBox box;
            box.file = value.file;
            box.text = value.text;
            box.row = row;
            box.x = p.settingsValuePos[row].x;
            box.y = p.settingsValuePos[row].y;
            box.baseline = baseline;
            box.textX = m.labelPadX;
            // Both values of a row cover the same area, so the shorter hides the longer.
            box.width = static_cast<int>(std::ceil(widest)) + 2 * m.labelPadX;
            box.height = static_cast<int>(std::ceil(baseline + m.font.descent)) + 1;
            boxes.push_back(box);
        }
    }
    return boxes;
}

// The four labels come first and the six values after them.
std::vector<TextBox> settingsTextBoxes(const DisplayProfile& p, const Metrics& m) {
    std::vector<TextBox> boxes = labelBoxes(p, m);
    const std::vector<TextBox> values = valueBoxes(p, m);
    boxes.insert(boxes.end(), values.begin(), values.end());
    return boxes;
}

// Collects everything that does not fit instead of stopping at the first problem. An empty result
// means the layout can be drawn; generate skips a layout that has any entry here.
std::vector<std::string> layoutProblems(const DisplayProfile& p, const Metrics& m) {
    std::vector<std::string> problems;
    const std::vector<TextBox> all = settingsTextBoxes(p, m);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TextBox& a = all[i];
        // A baseline at 12 with an ascent of 15 would put the top of the text 3 pixels above its
        // picture, where it would be cut off.
        if (a.baseline - m.font.ascent < 0) {
            problems.push_back(a.file + ": its text would start above the picture");
        }
        // Ending exactly at the screen's edge is allowed.
        if (a.x < 0 || a.y < 0 || a.x + a.width > p.screenWidth ||
            a.y + a.height > p.screenHeight) {
            problems.push_back(describe(a.file, a.x, a.y, a.width, a.height) +
                               " runs off the screen");
        }
        // Starts after i, so each pair is compared and reported once.
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const TextBox& b = all[j];
            // The two values of a row share their position on purpose and are never shown side by
            // side, so their overlap is no problem.
            const bool samePair = a.row == b.row && a.x == b.x && a.y == b.y;
            if (!samePair && overlaps(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height)) {
                problems.push_back(describe(a.file, a.x, a.y, a.width, a.height) + " overlaps " +
                                   describe(b.file, b.x, b.y, b.width, b.height));
            }
        }
        // Each arrow is tested against every box, not just its own row's, because the arrow
        // picture may be taller than the distance to the next row.
        for (int row = 1; row <= 4; ++row) {
            const Position arrow = p.settingsArrowPos[row];
            if (overlaps(arrow.x, arrow.y, m.arrowWidth, m.arrowHeight, a.x, a.y, a.width,
                         a.height)) {
                problems.push_back("arrow.png at settings row " + std::to_string(row) +
                                   " overlaps " + a.file);
            }
        }
    }
    for (int i = 1; i <= 6; ++i) {
        // The same sum as the text position in paintMenu. The menu texts are painted into menu.png
        // itself and have no boxes, so they need a check of their own.
        const double right = p.menuArrowPos[i].x + m.arrowWidth + m.textGap +
                             textWidth(menuItems[i - 1], m.textPx, true);
        if (right > p.screenWidth) {
            problems.push_back(std::string("menu item \"") + menuItems[i - 1] +
                               "\" runs off the screen");
        }
    }
    // Tested with all loadingBarSteps steps, the widest the bar gets.
    if (p.progressBarLeft + loadingBarSteps * p.progressStep > p.screenWidth ||
        p.progressBarTop + p.progressBarHeight > p.screenHeight) {
        problems.push_back("the full loading bar runs off the screen");
    }
    // The help is checked only when the board has a frame of at least one pixel.
    if (boardFrameWidth(p) < 1) {
        problems.push_back("no room for a frame around the board");
    } else {
        const std::vector<std::string> help = helpProblems(p, m);
        problems.insert(problems.end(), help.begin(), help.end());
    }
    return problems;
}

// Covers the whole canvas, so it has to be the first thing painted. The light centre lies a little
// above the middle: on 800x600 at (400, 252), with the gradient reaching 600 pixels out.
void paintFelt(cairo_t* cr, int width, int height) {
    cairo_pattern_t* felt = cairo_pattern_create_radial(
        width / 2.0, height * 0.42, 0, width / 2.0, height * 0.42, std::max(width, height) * 0.75);
    addStop(felt, 0, palette::feltLight);
    addStop(felt, 1, palette::feltDark);
    cairo_set_source(cr, felt);
    cairo_paint(cr);
    // The context holds its own reference to the source, so dropping this one right after painting
    // is correct.
    cairo_pattern_destroy(felt);
}

// Centres the text on cx by its advance width and sets it on the baseline. The save and restore
// keep the font, colour and line settings from leaking into the caller's drawing.
void drawGoldLettering(cairo_t* cr, const std::string& text, double cx, double baseline,
                       double px) {
    cairo_save(cr);
    useFont(cr, px, true);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    const double x = std::round(cx - extents.x_advance / 2);
    const double shadow = std::max(1.0, px / 22);

    // The shadow goes first, so that the lettering covers all but its lower right edge; it is
    // offset by px / 22, which is 2 pixels for text of 44.
    cairo_move_to(cr, x + shadow, baseline + shadow);
    cairo_text_path(cr, text.c_str());
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);

    cairo_move_to(cr, x, baseline);
    cairo_text_path(cr, text.c_str());
    // The gradient runs from the top of the ink to the baseline; y_bearing is negative for letters
    // that rise above it. The stroke below needs the same path to be still there after the fill.
    fillGold(cr, baseline + extents.y_bearing, baseline);
    cairo_set_line_width(cr, std::max(0.6, px / 30));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, palette::inkBrown);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The title, board, loading and menu pictures all draw the name through here, so its wording and
// style stay the same.
void drawLogo(cairo_t* cr, double cx, double baseline, double px) {
    drawGoldLettering(cr, "Tovrik", cx, baseline, px);
}

// Sizes and heights are shares of the screen height and everything is centred across the width, so
// one recipe serves both layouts. At a height of 240 the name is 55 pixels with its baseline at
// 86.
void paintTitle(Canvas& canvas, const DisplayProfile& p) {
    cairo_t* cr = canvas.cr();
    const double w = p.screenWidth;
    const double h = p.screenHeight;
    paintFelt(cr, p.screenWidth, p.screenHeight);

    drawLogo(cr, w / 2, std::round(h * 0.36), std::round(h * 0.23));
    useFont(cr, std::round(h * 0.055), false);
    drawCentredText(cr, "A game of draughts", w / 2, std::round(h * 0.46), palette::cream,
                    std::max(1.0, h / 300));

    // A row of pieces: men and kings of both sides.
    const double radius = std::round(h * 0.065);
    const double y = h * 0.63;
    const struct {
        Side side;
        bool king;
    } row[4] = {
        {Side::White, false}, {Side::Black, true}, {Side::White, true}, {Side::Black, false}};
    for (int i = 0; i < 4; ++i) {
        // The factors -1.5, -0.5, 0.5 and 1.5 centre four pieces. At a height of 600 the radius is
        // 39 and the centres lie 105.3 apart, leaving about 27 pixels between neighbours.
        drawPiece(cr, w / 2 + (i - 1.5) * radius * 2.7, y, radius, row[i].side, row[i].king);
    }

    const double hintPx = std::round(h * 0.065);
    const double hintBaseline = std::round(h * 0.88);
    useFont(cr, hintPx, true);
    // Measured first, so the box behind fits the text: 0.8 of the text size is added on each side,
    // 1.1 above the baseline and 0.45 below it.
    const double hintWidth = textWidth("Press Return", hintPx, true);
    roundedRectangle(cr, w / 2 - hintWidth / 2 - hintPx * 0.8, hintBaseline - hintPx * 1.1,
                     hintWidth + hintPx * 1.6, hintPx * 1.55, hintPx * 0.45);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill_preserve(cr);
    setColour(cr, palette::gold, 0.8);
    cairo_set_line_width(cr, std::max(1.0, h / 300));
    cairo_stroke(cr);
    drawCentredText(cr, "Press Return", w / 2, hintBaseline, palette::cream);
}

// Paints from back to front: felt, the board's shadow, frame, seam, name and help, then the status
// line. The board squares are not drawn here; the game pastes them into the dark area.
void paintBackground(Canvas& canvas, const DisplayProfile& p) {
    cairo_t* cr = canvas.cr();
    paintFelt(cr, p.screenWidth, p.screenHeight);

    const double boardSize = 8.0 * p.squareSize;
    const double frame = boardFrameWidth(p);
    // The frame lies wholly outside the squares, so left and top are its outer corner and outer
    // its full side.
    const double left = p.boardLeft - frame;
    const double top = p.boardTop - frame;
    const double outer = boardSize + 2 * frame;

    // Shadow of the board on the felt.
    const double drop = std::max(2.0, frame * 0.5);
    roundedRectangle(cr, left + drop, top + drop, outer, outer, frame * 0.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);

    // The wooden frame, lighter towards the top left, with a bevel on its outer edge.
    roundedRectangle(cr, left, top, outer, outer, frame * 0.5);
    cairo_pattern_t* wood = cairo_pattern_create_linear(left, top, left + outer, top + outer);
    addStop(wood, 0, shade(palette::frameWood, 0.25));
    addStop(wood, 0.5, palette::frameWood);
    addStop(wood, 1, shade(palette::frameWood, -0.3));
    cairo_set_source(cr, wood);
    cairo_fill(cr);
    cairo_pattern_destroy(wood);
    const double bevel = std::max(1.0, frame * 0.2);
    // A stroke is centred on its path, so the path is moved in by half the bevel to keep the line
    // inside the frame's edge.
    roundedRectangle(cr, left + bevel / 2, top + bevel / 2, outer - bevel, outer - bevel,
                     frame * 0.45);
    cairo_pattern_t* light = cairo_pattern_create_linear(left, top, left + outer, top + outer);
    addStop(light, 0, rgb(0xffffff), 0.35);
    addStop(light, 0.5, rgb(0xffffff), 0.05);
    addStop(light, 1, rgb(0x000000), 0.3);
    cairo_set_source(cr, light);
    cairo_set_line_width(cr, bevel);
    cairo_stroke(cr);
    cairo_pattern_destroy(light);
    // A gold inlay line halfway, and a dark seam where the squares meet the frame. The seam's
    // colour fills the place of the squares too, plain on a 16-bit screen.
    if (frame >= 5) {
        cairo_rectangle(cr, p.boardLeft - frame * 0.45, p.boardTop - frame * 0.45,
                        boardSize + frame * 0.9, boardSize + frame * 0.9);
        setColour(cr, palette::gold, 0.55);
        cairo_set_line_width(cr, std::max(1.0, frame * 0.08));
        cairo_stroke(cr);
    }
    // One pixel larger than the squares on every side; that pixel is what stays visible as the
    // seam once the squares are pasted.
    cairo_rectangle(cr, p.boardLeft - 1, p.boardTop - 1, boardSize + 2, boardSize + 2);
    setColour(cr, rgb(0x180c00));
    cairo_fill(cr);

    // The game's name above the board where there is room, and the keys of play beside it.
    if (top >= p.screenHeight * 0.1) {
        const double px = std::round(std::min(top * 0.68, p.screenHeight * 0.1));
        drawLogo(cr, p.boardLeft + boardSize / 2, std::round(top * 0.5 + px * 0.36), px);
    }
    drawHelp(cr, boardLegend(p), p);

    // The status line: plain black from its top to the bottom of the screen, under a thin gold
    // rule, so the eraser and a full redraw leave the same black behind the text.
    cairo_rectangle(cr, 0, p.statusTop - 1, p.screenWidth, 1);
    setColour(cr, palette::gold, 0.5);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, p.statusTop, p.screenWidth, p.screenHeight - p.statusTop);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

// The bar's place is fixed by the profile. The text is set above it, and the small board takes
// what is left between the name and the text.
void paintLoading(Canvas& canvas, const DisplayProfile& p) {
    cairo_t* cr = canvas.cr();
    const double w = p.screenWidth;
    const double h = p.screenHeight;
    paintFelt(cr, p.screenWidth, p.screenHeight);

    const double logoPx = std::round(h * 0.14);
    const double logoBaseline = std::round(h * 0.2);
    drawLogo(cr, w / 2, logoBaseline, logoPx);

    // The frame exactly encloses the full bar; inside it a dark track the green bar fills.
    const double barLeft = p.progressBarLeft;
    const double barTop = p.progressBarTop;
    const double barWidth = loadingBarSteps * p.progressStep;
    const double barHeight = p.progressBarHeight;
    // At least 2 pixels: a bar 20 high would round to 1 and is raised to 2, while one 40 high gets
    // 3.
    const double border = std::max(2.0, std::round(barHeight * 0.07));
    cairo_rectangle(cr, barLeft - border, barTop - border, barWidth + 2 * border,
                    barHeight + 2 * border);
    fillGold(cr, barTop - border, barTop + barHeight + border);
    // Drops the gold rectangle from the path; otherwise the next fill would include it and paint
    // the track over the border.
    cairo_new_path(cr);
    cairo_rectangle(cr, barLeft, barTop, barWidth, barHeight);
    cairo_pattern_t* track = cairo_pattern_create_linear(0, barTop, 0, barTop + barHeight);
    addStop(track, 0, rgb(0x020805));
    addStop(track, 1, rgb(0x10281c));
    cairo_set_source(cr, track);
    cairo_fill(cr);
    cairo_pattern_destroy(track);

    const double textPx = std::round(std::max(12.0, h * 0.05));
    useFont(cr, textPx, true);
    const double textBaseline = std::round(barTop - border - textPx * 0.6);
    drawCentredText(cr, "Loading...", barLeft + barWidth / 2, textBaseline, palette::cream,
                    std::max(1.0, h / 300));

    // A miniature board in the starting position between the name and the text.
    const double spaceTop = logoBaseline + logoPx * 0.35;
    const double spaceBottom = textBaseline - textPx * 1.2;
    // Eight squares plus a frame of 0.3 square on both sides make 8.6. A space of 120 gives
    // squares of 13.
    const double square = std::floor((spaceBottom - spaceTop) / 8.6);
    // With squares under 4 pixels, or no space at all, the board is left out.
    if (square >= 4) {
        const double boardTop = std::round((spaceTop + spaceBottom) / 2 - 4 * square);
        drawMiniBoard(cr, std::round(w / 2 - 4 * square), boardTop, square);
    }
}

// The panel follows the arrow positions and text widths, so it still fits when the menu items or
// the text size change.
Box menuPanel(const DisplayProfile& p, const Metrics& m) {
    // From the arrows to the end of the longest text.
    double right = 0;
    double left = p.screenWidth;
    for (int i = 1; i <= 6; ++i) {
        right = std::max(right, p.menuArrowPos[i].x + m.arrowWidth + m.textGap +
                                    textWidth(menuItems[i - 1], m.textPx, true));
        // Measured from the arrow's tail, since the part of arrow.png left of it is transparent
        // and would make the margin look too wide.
        left = std::min(left, p.menuArrowPos[i].x + m.arrowTailX);
    }
    const double pad = m.textPx * 0.8;
    // Goes 1.3 text sizes above the first arrow's point, and the lower edge as far below the last
    // one, but both stay on the screen.
    const double top = std::max(1.0, p.menuArrowPos[1].y + m.arrowMidY - m.textPx * 1.3);
    const double bottom =
        std::min(p.screenHeight - 2.0, p.menuArrowPos[6].y + m.arrowMidY + m.textPx * 1.3);
    const double panelLeft = std::max(1.0, left - pad);
    // The width counts from the limited left edge, so limiting it does not shift the right one:
    // right 200, pad 16 and left 1 give 215.
    return {panelLeft, top, right + pad - panelLeft, bottom - top};
}

// Shared by the menu and settings screens. The fill must stay the colour paintTextBox uses, or the
// pasted settings texts would show as rectangles.
void drawPanel(cairo_t* cr, const Box& panel, const DisplayProfile& p) {
    roundedRectangle(cr, panel.x, panel.y, panel.width, panel.height,
                     std::round(p.screenHeight / 40.0));
    setColour(cr, palette::configBackground);
    cairo_fill_preserve(cr);
    setColour(cr, palette::gold, 0.6);
    cairo_set_line_width(cr, std::max(1.0, p.screenHeight / 300.0));
    cairo_stroke(cr);
}

// The top of the help; far below the screen if it has none.
double helpTop(const Help& help) {
    // Starting this high lets the panel's top win the minimum in paintMenu and paintConfig when
    // there are no boxes.
    double top = 1e9;
    for (const Box& box : boxesOf(help)) {
        top = std::min(top, box.y);
    }
    return top;
}

void paintMenu(Canvas& canvas, const DisplayProfile& p, const Metrics& m) {
    cairo_t* cr = canvas.cr();
    paintFelt(cr, p.screenWidth, p.screenHeight);
    const Box panel = menuPanel(p, m);
    drawPanel(cr, panel, p);
    const Help help = menuHelp(p, m);
    drawHelp(cr, help, p);

    // The name, centred in the space above the panel and the help.
    const double space = std::min(panel.y, helpTop(help) - p.screenHeight * 0.02);
    const double logoPx = std::round(std::min(space * 0.55, p.screenHeight * 0.2));
    drawLogo(cr, p.screenWidth / 2.0, std::round(space / 2 + logoPx * 0.36), logoPx);

    // drawText takes no size, so the font must be set before the loop, with the same size that
    // menuPanel and layoutProblems measured.
    useFont(cr, m.textPx, true);
    for (int i = 1; i <= 6; ++i) {
        const Position arrow = p.menuArrowPos[i];
        // Sets the capitals level with the arrow's point: an arrow at y 50 with its point 15 lower
        // and capitals 14 high gives a baseline of 72.
        drawText(cr, menuItems[i - 1], arrow.x + m.arrowWidth + m.textGap,
                 std::round(arrow.y + m.arrowMidY + m.font.capHeight / 2), palette::cream,
                 std::max(1.0, m.textPx / 14));
    }
}

// Paints only what stays the same on the settings screen. The labels, values and arrows are
// separate pictures placed on top, so their boxes are used here just to aim the dotted lines.
void paintConfig(Canvas& canvas, const DisplayProfile& p, const Metrics& m) {
    cairo_t* cr = canvas.cr();
    const double h = p.screenHeight;
    paintFelt(cr, p.screenWidth, p.screenHeight);
    // Labels and values are opaque pictures in the panel's colour.
    const Box panel = settingsPanel(p, m);
    drawPanel(cr, panel, p);
    const Help help = settingsHelp(p, m);

    // The title in the space above the panel and the help.
    const double space = std::min(panel.y, helpTop(help) - h * 0.01);
    const double titlePx = std::round(std::min(space * 0.75, h * 0.1));
    drawGoldLettering(cr, "Settings", p.screenWidth / 2.0, std::round(space / 2 + titlePx * 0.36),
                      titlePx);

    // Dotted leaders from each label to its value, on the label's baseline, where the two are
    // far enough apart.
    const std::vector<TextBox> labels = labelBoxes(p, m);
    const std::vector<TextBox> values = valueBoxes(p, m);
    const double dot = std::max(1.0, std::round(m.textPx / 10));
    for (const TextBox& value : values) {
        const TextBox& label = labels[value.row - 1];
        const double from = label.x + label.width + m.textGap;
        const double to = value.x - m.textGap;
        // Skips gaps under two text sizes and the second value of each row. Both values share one
        // position, and painting the translucent dots twice would make them stronger.
        if (to - from < m.textPx * 2 || value.file != values[2 * (value.row - 1)].file) {
            continue;
        }
        const double y = label.y + label.baseline - dot;
        // Dots are one dot wide with three dots of space between; the limit keeps the last one
        // from running into the gap before the value. At a text size of 20 a dot is 2 pixels and
        // they repeat every 8.
        for (double x = from; x + dot <= to; x += dot * 4) {
            cairo_rectangle(cr, std::round(x), std::round(y), dot, dot);
        }
        setColour(cr, palette::gold, 0.45);
        // All dots of a row are gathered into one path and filled together.
        cairo_fill(cr);
    }
    drawHelp(cr, help, p);
}

void paintArrow(Canvas& canvas, const Metrics& m) {
    cairo_t* cr = canvas.cr();
    // A gold arrow whose point is at arrowMidY, at the right end of the picture.
    const double height = std::round(m.textPx);
    // Leaves 1.5 pixels at the right for the dark edge and the shadow; metricsFor uses the same
    // figure for the tail.
    const double tip = m.arrowWidth - 1.5;
    const double tail = m.arrowTailX;
    // The head takes 0.8 of the height: at height 20 and tip 58.5 it begins at 42.5, and the shaft
    // is 8 pixels thick.
    const double headStart = tip - height * 0.8;
    const double mid = m.arrowMidY;
    const double shaft = height * 0.2;

    // Builds the whole arrow anew at an offset, so the shadow and the arrow have the same shape.
    // It starts with an empty path and does not paint anything itself.
    auto outline = [&](double dx, double dy) {
        cairo_new_path(cr);
        cairo_move_to(cr, tail + dx, mid - shaft + dy);
        cairo_line_to(cr, headStart + dx, mid - shaft + dy);
        cairo_line_to(cr, headStart + dx, mid - height / 2 + dy);
        cairo_line_to(cr, tip + dx, mid + dy);
        cairo_line_to(cr, headStart + dx, mid + height / 2 + dy);
        cairo_line_to(cr, headStart + dx, mid + shaft + dy);
        cairo_line_to(cr, tail + dx, mid + shaft + dy);
        cairo_close_path(cr);
    };
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Drop shadow, then the gold arrow with a dark edge.
    outline(1, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    outline(0, 0);
    // The gradient spans the full height of the head, and the stroke below needs the path to
    // remain after it.
    fillGold(cr, mid - height / 2, mid + height / 2);
    setColour(cr, palette::inkBrown);
    cairo_set_line_width(cr, std::max(1.0, height / 14));
    cairo_stroke(cr);
}

// Fills the whole picture with the panel's colour before the text, so pasting it also wipes out
// the value shown there before.
void paintTextBox(Canvas& canvas, const TextBox& box, Rgb colour, const Metrics& m) {
    cairo_t* cr = canvas.cr();
    setColour(cr, palette::configBackground);
    cairo_paint(cr);
    useFont(cr, m.textPx, true);
    drawText(cr, box.text, box.textX, box.baseline, colour, std::max(1.0, m.textPx / 14));
}

} // namespace artwork
