// Key caps and the help they make up: the key legend beside the board, the key line of the game
// menu and the settings screen, and what each setting does.
#include "tools/artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace artwork {

namespace {

namespace keyColour {
constexpr Rgb faceLight = rgb(0xfffbf0);
constexpr Rgb face = rgb(0xeadfc4);
constexpr Rgb side = rgb(0xb5a077);
constexpr Rgb outline = rgb(0x3f311c);
} // namespace keyColour

// The words beside the keys are in the menu's cream; what a setting does is in a paler green, so
// that it reads as a note to the gold names.
constexpr Rgb wordColour = palette::cream;
constexpr Rgb noteColour = rgb(0xcfe0d4);

// The height of a cap's lower edge, and the margin left and right of its label.
double capDepth(double px) {
    return std::max(2.0, std::round(px * 0.14));
}
double capPadX(double px) {
    return std::round(px * 0.4);
}
// A cap's face has a margin of a fifth of the text size above and below the letters; larger text
// gets roomier caps, since large screens have the space.
double capHeight(double px) {
    const double margin = std::round(px * 0.2 + std::max(0.0, px - 16) * 0.4);
    const double face = std::round(fontMetrics(px, true).capHeight + 2 * margin);
    return face + capDepth(px);
}

// The top and height of a cap's face, and the baseline of its label, from the cap's top.
double capFaceTop() {
    return 1;
}
double capFaceHeight(double px) {
    return capHeight(px) - capDepth(px) - 1.5;
}
double capBaseline(double px) {
    return std::round(capFaceTop() + capFaceHeight(px) / 2 + fontMetrics(px, true).capHeight / 2);
}

const char* capLabel(Key key) {
    switch (key) {
    case Key::Space:
        return "Space";
    case Key::Return:
        return "Return";
    case Key::N:
        return "N";
    case Key::Escape:
        return "Esc";
    default:
        return "";
    }
}

bool isArrow(Key key) {
    return key == Key::Left || key == Key::Up || key == Key::Down || key == Key::Right;
}

double capWidth(Key key, double px) {
    const double square = capHeight(px) - capDepth(px) + 2;
    if (isArrow(key) || key == Key::N) {
        return square;
    }
    // The space bar is drawn longer than the other keys, as on a keyboard.
    const double pad = capPadX(px) * (key == Key::Space ? 2 : 1);
    return std::max(square, std::ceil(textWidth(capLabel(key), px, true) + 2 * pad));
}

// A filled triangle pointing the arrow key's way, centred on (cx, cy).
void drawArrowGlyph(cairo_t* cr, Key key, double cx, double cy, double size) {
    const double half = size / 2;
    const double depth = size * 0.42;
    double dx = 0;
    double dy = 0;
    switch (key) {
    case Key::Left:
        dx = -1;
        break;
    case Key::Right:
        dx = 1;
        break;
    case Key::Up:
        dy = -1;
        break;
    default:
        dy = 1;
        break;
    }
    // The point, then the two ends of the base.
    cairo_move_to(cr, cx + dx * depth, cy + dy * depth);
    cairo_line_to(cr, cx - dx * depth + dy * half, cy - dy * depth + dx * half);
    cairo_line_to(cr, cx - dx * depth - dy * half, cy - dy * depth - dx * half);
    cairo_close_path(cr);
    setColour(cr, palette::inkBrown);
    cairo_fill(cr);
}

void drawCap(cairo_t* cr, const HelpCap& cap) {
    const Box& b = cap.box;
    const double radius = std::max(2.0, std::round(b.height * 0.2));
    cairo_save(cr);
    // A shadow on the table, the cap's body showing its lower edge, and the lit face on top.
    roundedRectangle(cr, b.x + 1, b.y + 1.5, b.width, b.height, radius);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    roundedRectangle(cr, b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1, radius);
    setColour(cr, keyColour::side);
    cairo_fill_preserve(cr);
    setColour(cr, keyColour::outline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const double faceTop = b.y + capFaceTop();
    const double faceHeight = capFaceHeight(cap.px);
    roundedRectangle(cr, b.x + 1, faceTop, b.width - 2, faceHeight, std::max(1.5, radius - 1));
    cairo_pattern_t* light = cairo_pattern_create_linear(0, faceTop, 0, faceTop + faceHeight);
    addStop(light, 0, keyColour::faceLight);
    addStop(light, 1, keyColour::face);
    cairo_set_source(cr, light);
    cairo_fill(cr);
    cairo_pattern_destroy(light);

    const double cx = b.x + b.width / 2;
    const double cy = faceTop + faceHeight / 2;
    if (isArrow(cap.key)) {
        drawArrowGlyph(cr, cap.key, cx, cy, fontMetrics(cap.px, true).capHeight);
    } else {
        useFont(cr, cap.px, true);
        drawCentredText(cr, capLabel(cap.key), cx, b.y + capBaseline(cap.px), palette::inkBrown);
    }
    cairo_restore(cr);
}

// A group of caps and texts laid out at the origin, then moved into place.
struct Piece {
    Help help;
    double width = 0;
    double height = 0;
};

void moveBy(Help& help, double dx, double dy) {
    for (Box& panel : help.panels) {
        panel.x += dx;
        panel.y += dy;
    }
    for (HelpCap& cap : help.caps) {
        cap.box.x += dx;
        cap.box.y += dy;
    }
    for (HelpText& text : help.texts) {
        text.x += dx;
        text.baseline += dy;
    }
}

void append(Help& to, const Help& from) {
    to.panels.insert(to.panels.end(), from.panels.begin(), from.panels.end());
    to.caps.insert(to.caps.end(), from.caps.begin(), from.caps.end());
    to.texts.insert(to.texts.end(), from.texts.begin(), from.texts.end());
}

// Splits a text into at most two lines no wider than maxWidth, as evenly as the words allow;
// empty if it does not fit.
std::vector<std::string> wrapInTwo(const std::string& text, double px, bool bold, double maxWidth) {
    if (textWidth(text, px, bold) <= maxWidth) {
        return {text};
    }
    std::vector<std::string> best;
    double bestWidth = maxWidth;
    for (std::size_t space = text.find(' '); space != std::string::npos;
         space = text.find(' ', space + 1)) {
        const std::string first = text.substr(0, space);
        const std::string second = text.substr(space + 1);
        const double widest = std::max(textWidth(first, px, bold), textWidth(second, px, bold));
        if (widest <= bestWidth) {
            bestWidth = widest;
            best = {first, second};
        }
    }
    return best;
}

// Where a settings label or value picture goes.
Box boxOf(const TextBox& box) {
    return {double(box.x), double(box.y), double(box.width), double(box.height)};
}

// Where the game draws the arrow at `at`.
Box arrowBox(Position at, const Metrics& m) {
    return {double(at.x), double(at.y), double(m.arrowWidth), double(m.arrowHeight)};
}

// ---- The key legend beside the board ----

struct LegendEntry {
    Key keys[4];
    int keyCount;
    const char* words;      // where a column is wide enough, in one or two lines
    const char* shortWords; // otherwise
};

constexpr LegendEntry legendEntries[5] = {
    {{Key::Left, Key::Up, Key::Down, Key::Right}, 4, "Move the cursor", "Cursor"},
    {{Key::Space}, 1, "Choose a piece", "Choose"},
    {{Key::Return}, 1, "Move it to the cursor", "Move"},
    {{Key::N}, 1, "End the turn", "End turn"},
    {{Key::Escape}, 1, "Game menu", "Menu"},
};

// The legend's text size: never smaller than the status line's.
double legendPx(const DisplayProfile& p) {
    return std::max<double>(p.fontPointSize, std::round(p.screenHeight * 0.03));
}

// Space between a cap and its words, and between the caps of a group.
double wordGap(double px) {
    return std::max(2.0, std::round(px * 0.15));
}
double capGap(double px) {
    return std::max(2.0, std::round(px * 0.2));
}

// One entry centred on x = 0 with its top at y = 0: the caps (the arrow keys in the shape of a
// keyboard's, or in a row when `arrowsInRow`), and the words under them: the full words in one
// or two lines, or the short ones in one. Width 0 if it does not fit in `maxWidth`.
Piece legendPiece(const LegendEntry& entry, double px, double maxWidth, bool arrowsInRow,
                  bool shortWords) {
    Piece piece;
    const double height = capHeight(px);
    const double gap = capGap(px);
    double capsBottom = height;
    if (entry.keyCount == 4 && !arrowsInRow) {
        // Up above Down, Left and Right at its sides.
        const double w = capWidth(Key::Up, px);
        piece.help.caps.push_back({Key::Up, {-w / 2, 0, w, height}, px});
        const double lowY = height + gap;
        piece.help.caps.push_back({Key::Left, {-w * 1.5 - gap, lowY, w, height}, px});
        piece.help.caps.push_back({Key::Down, {-w / 2, lowY, w, height}, px});
        piece.help.caps.push_back({Key::Right, {w / 2 + gap, lowY, w, height}, px});
        capsBottom = lowY + height;
    } else {
        double total = -gap;
        for (int i = 0; i < entry.keyCount; ++i) {
            total += capWidth(entry.keys[i], px) + gap;
        }
        double x = -total / 2;
        for (int i = 0; i < entry.keyCount; ++i) {
            const double w = capWidth(entry.keys[i], px);
            piece.help.caps.push_back({entry.keys[i], {x, 0, w, height}, px});
            x += w + gap;
        }
    }
    for (HelpCap& cap : piece.help.caps) {
        cap.box.x = std::round(cap.box.x);
        piece.width = std::max(piece.width, 2 * std::max(-cap.box.x, cap.box.right()));
    }
    std::vector<std::string> lines;
    if (!shortWords) {
        lines = wrapInTwo(entry.words, px, true, maxWidth);
    } else if (textWidth(entry.shortWords, px, true) <= maxWidth) {
        lines = {entry.shortWords};
    }
    if (lines.empty() || piece.width > maxWidth) {
        return {};
    }
    const double lineHeight = std::round(px * 1.15);
    double baseline = capsBottom + wordGap(px) + fontMetrics(px, true).capHeight;
    for (const std::string& line : lines) {
        const HelpText text{
            line, std::round(-textWidth(line, px, true) / 2), baseline, px, true, wordColour};
        piece.help.texts.push_back(text);
        piece.width = std::max(piece.width, 2 * std::max(-text.x, text.x + inkOf(text).width));
        // Down to the lowest letter of the last line.
        piece.height = inkOf(text).bottom() - 1;
        baseline += lineHeight;
    }
    return piece;
}

// Stacks pieces from `top` down, centred on cx, with `gap` between them.
Help stack(std::vector<Piece> pieces, double cx, double top, double gap) {
    Help help;
    double y = top;
    for (Piece& piece : pieces) {
        moveBy(piece.help, cx, std::round(y));
        append(help, piece.help);
        y += piece.height + gap;
    }
    return help;
}

double stackHeight(const std::vector<Piece>& pieces, double gap) {
    double total = -gap;
    for (const Piece& piece : pieces) {
        total += piece.height + gap;
    }
    return total;
}

// The free space on each side of the board and its frame, above the status line.
struct Column {
    double left;
    double right;
};

// ---- The key line of the menus ----

// "[Up][Down] Move   [Return] or [Space] Choose" in one row with its top at y = 0, starting at
// x = 0.
Piece keyLine(double px) {
    Piece piece;
    const double height = capHeight(px);
    const double gap = capGap(px);
    // The words on the caps' labels' baseline.
    const double baseline = capBaseline(px);
    double x = 0;
    auto cap = [&](Key key) {
        const double w = capWidth(key, px);
        piece.help.caps.push_back({key, {x, 0, w, height}, px});
        x += w + gap;
    };
    auto words = [&](const char* text, double after) {
        x += std::round(px * 0.15);
        piece.help.texts.push_back({text, x, baseline, px, true, wordColour});
        x += std::round(textWidth(text, px, true)) + after;
    };
    cap(Key::Up);
    cap(Key::Down);
    words("Move", std::round(px * 1.4));
    cap(Key::Return);
    words("or", std::round(px * 0.35));
    cap(Key::Space);
    words("Choose", 0);
    piece.width = x;
    piece.height = height + 1; // with the cap's shadow
    return piece;
}

// The widest key line no larger than the legend's that fits in `width`, no smaller than the
// menu's own text; width 0 if none fits.
Piece fittingKeyLine(const DisplayProfile& p, const Metrics& m, double width) {
    for (double px = legendPx(p); px >= std::min(m.textPx, legendPx(p)); --px) {
        Piece piece = keyLine(px);
        if (piece.width <= width) {
            return piece;
        }
    }
    return {};
}

// Puts the key line centred under `panel` if there is room below it, otherwise right above it.
Help placeKeyLine(const DisplayProfile& p, const Metrics& m, const Box& panel) {
    const double margin = std::round(p.screenHeight * 0.02);
    Piece line = fittingKeyLine(p, m, p.screenWidth - 2 * margin);
    if (line.width == 0) {
        return {};
    }
    const double below = p.screenHeight - panel.bottom();
    double top = 0;
    if (below >= line.height + 2 * margin) {
        top = panel.bottom() + (below - line.height) / 2;
    } else {
        top = panel.y - margin - line.height;
    }
    moveBy(line.help, std::round((p.screenWidth - line.width) / 2), std::round(top));
    return line.help;
}

// ---- What each setting does ----

struct SettingNote {
    const char* name;
    const char* words;      // in one or two lines, where there is room
    const char* shortWords; // in one line
};

constexpr SettingNote settingNotes[4] = {
    {"1 Player", "White plays every turn: the computer side hands its turn straight back",
     "White plays every turn"},
    {"2 Players", "Two players share the keyboard", "Share the keyboard"},
    {"Resolution", "Switches the window between 320x240 and 800x600", "320x240 or 800x600 window"},
    {"Fullscreen", "Shows the game on the whole screen", "The whole screen, no window"},
};

constexpr const char* exitNote = "\u2013 Back to the game menu";

// Top and bottom of the settings rows 1 to 3, and the top of the Exit row, arrows included.
struct SettingsRows {
    double top;
    double upperBottom;
    double exitTop;
    double left;  // leftmost point of the arrows' drawn part
    double right; // right end of the widest value
};

SettingsRows settingsRows(const DisplayProfile& p, const Metrics& m) {
    SettingsRows rows{1e9, 0, 1e9, 1e9, 0};
    const double arrowTop = m.arrowMidY - std::round(m.textPx) / 2 - 1;
    for (int i = 1; i <= 4; ++i) {
        const Position arrow = p.settingsArrowPos[i];
        rows.left = std::min(rows.left, arrow.x + m.arrowTailX);
        rows.top = std::min(rows.top, arrow.y + arrowTop);
        if (i < 4) {
            rows.upperBottom = std::max(rows.upperBottom, double(arrow.y + m.arrowHeight));
        } else {
            rows.exitTop = std::min(rows.exitTop, double(arrow.y));
        }
    }
    for (const TextBox& box : settingsTextBoxes(p, m)) {
        rows.top = std::min(rows.top, double(box.y));
        rows.right = std::max(rows.right, double(box.x + box.width));
        if (box.row < 4) {
            rows.upperBottom = std::max(rows.upperBottom, double(box.y + box.height));
        } else {
            rows.exitTop = std::min(rows.exitTop, double(box.y));
        }
    }
    return rows;
}

double panelPad(const Metrics& m) {
    return std::round(m.textPx * 0.8);
}

// The notes between the upper settings rows and Exit, and the note beside Exit.
Help settingsNotesHelp(const DisplayProfile& p, const Metrics& m) {
    const SettingsRows rows = settingsRows(p, m);
    const double margin = std::round(p.screenHeight * 0.02);
    const double pad = panelPad(m);
    const double gap = std::round(m.textPx * 0.6);
    // As wide as the screen leaves inside a panel; starting under the labels' text when there
    // is room for that.
    const double widest = p.screenWidth - 2 * (margin + pad);
    const double labelX = p.settingsLabelPos[1].x + m.labelPadX;
    const double bandTop = rows.upperBottom + gap / 2;
    const double bandHeight = rows.exitTop - gap / 2 - bandTop;

    for (const bool full : {true, false}) {
        for (double px = std::max<double>(p.fontPointSize, std::round(m.textPx * 0.85));
             px >= std::min<double>(m.textPx, p.fontPointSize); --px) {
            double nameWidth = 0;
            for (const SettingNote& note : settingNotes) {
                nameWidth = std::max(nameWidth, textWidth(note.name, px, true));
            }
            const double column = std::ceil(nameWidth + std::round(px * 0.6));
            // Under the labels' text if the notes fit there, else centred on the screen.
            const double alignedRoom = p.screenWidth - margin - pad - labelX - column;
            auto notesIn = [&](double room) {
                std::vector<std::vector<std::string>> lines;
                for (const SettingNote& note : settingNotes) {
                    std::vector<std::string> wrapped;
                    if (full) {
                        wrapped = wrapInTwo(note.words, px, false, room);
                    } else if (textWidth(note.shortWords, px, false) <= room) {
                        wrapped = {note.shortWords};
                    }
                    if (wrapped.empty()) {
                        return std::vector<std::vector<std::string>>{};
                    }
                    lines.push_back(wrapped);
                }
                return lines;
            };
            bool aligned = true;
            std::vector<std::vector<std::string>> lines = notesIn(alignedRoom);
            if (lines.empty()) {
                aligned = false;
                lines = notesIn(widest - column);
            }
            if (lines.empty()) {
                continue;
            }
            double textColumn = 0;
            std::size_t lineCount = 0;
            for (const auto& note : lines) {
                for (const std::string& line : note) {
                    textColumn = std::max(textColumn, textWidth(line, px, false));
                }
                lineCount += note.size();
            }
            // Space between the notes where one takes two lines.
            const double lineHeight = std::round(px * 1.25);
            const double noteGap = lineCount > lines.size() ? std::round(px * 0.35) : 0;
            const double height = lineCount * lineHeight + (lines.size() - 1) * noteGap;
            if (height > bandHeight) {
                continue;
            }
            const double left =
                aligned ? labelX : std::round((p.screenWidth - column - textColumn) / 2);
            Help help;
            const FontMetrics font = fontMetrics(px, false);
            // Close under the settings they describe.
            const double top = bandTop + std::min((bandHeight - height) / 2, lineHeight);
            double baseline = std::round(top + (lineHeight + font.capHeight) / 2);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                help.texts.push_back(
                    {settingNotes[i].name, left, baseline, px, true, palette::gold});
                for (const std::string& line : lines[i]) {
                    help.texts.push_back({line, left + column, baseline, px, false, noteColour});
                    baseline += lineHeight;
                }
                baseline += noteGap;
            }
            // Beside Exit, on its baseline.
            const TextBox exitLabel = labelBoxes(p, m)[3];
            const double exitX = exitLabel.x + exitLabel.width + gap * 2;
            if (exitX + textWidth(exitNote, px, false) <= p.screenWidth - margin - pad) {
                help.texts.push_back(
                    {exitNote, exitX, exitLabel.y + exitLabel.baseline, px, false, noteColour});
            }
            return help;
        }
    }
    return {};
}

} // namespace

bool intersects(const Box& a, const Box& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

Box unite(const Box& a, const Box& b) {
    const double x = std::min(a.x, b.x);
    const double y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

Box inkOf(const HelpText& text) {
    Canvas scratch(1, 1, true);
    useFont(scratch.cr(), text.px, text.bold);
    cairo_text_extents_t extents;
    cairo_text_extents(scratch.cr(), text.text.c_str(), &extents);
    // One pixel more all round for antialiasing and the drop shadow.
    return {std::floor(text.x + extents.x_bearing) - 1,
            std::floor(text.baseline + extents.y_bearing) - 1, std::ceil(extents.width) + 3,
            std::ceil(extents.height) + 3};
}

std::vector<Box> boxesOf(const Help& help) {
    std::vector<Box> boxes = help.panels;
    for (const HelpCap& cap : help.caps) {
        // With the shadow.
        boxes.push_back({cap.box.x, cap.box.y, cap.box.width + 2, cap.box.height + 2});
    }
    for (const HelpText& text : help.texts) {
        boxes.push_back(inkOf(text));
    }
    return boxes;
}

Help boardLegend(const DisplayProfile& p) {
    const double px = legendPx(p);
    const double boardSize = 8.0 * p.squareSize;
    const double frame = boardFrameWidth(p);
    const double shadow = std::max(2.0, frame * 0.5);
    const double margin = std::round(px * 0.2);
    const double top = margin;
    const double bottom = p.statusTop - 1 - margin;
    const Column sides[2] = {
        {margin, p.boardLeft - frame - margin},
        {p.boardLeft + boardSize + frame + shadow + margin, p.screenWidth - margin}};
    const int wider = sides[0].right - sides[0].left >= sides[1].right - sides[1].left ? 0 : 1;
    // A framed panel on each side where the sides leave room for one, clear of the screen's edge.
    double narrowest = std::min(sides[0].right - sides[0].left, sides[1].right - sides[1].left);
    const bool panels = narrowest >= px * 7;
    if (panels) {
        narrowest -= 2 * std::round(px * 0.3);
    }
    const double pad = panels ? std::round(px * 0.5) : 0;
    const double gapBetween = std::round(px * 1.3);
    const double leastGap = wordGap(px) * 3;

    // The full words before the short ones, the arrow keys in a keyboard's shape before a row.
    for (const bool shortWords : {false, true}) {
        for (const bool arrowsInRow : {false, true}) {
            auto piecesIn = [&](double width) {
                std::vector<Piece> pieces;
                for (const LegendEntry& entry : legendEntries) {
                    pieces.push_back(legendPiece(entry, px, width, arrowsInRow, shortWords));
                    if (pieces.back().width == 0) {
                        return std::vector<Piece>{};
                    }
                }
                return pieces;
            };

            // On both sides: choosing and moving on the left, ending the turn and the menu on
            // the right, in panels of one size.
            std::vector<Piece> pieces = piecesIn(narrowest - 2 * pad);
            if (!pieces.empty()) {
                const std::vector<Piece> groups[2] = {{pieces.begin(), pieces.begin() + 3},
                                                      {pieces.begin() + 3, pieces.end()}};
                const double height = std::max(stackHeight(groups[0], gapBetween),
                                               stackHeight(groups[1], gapBetween));
                if (height + 2 * pad <= bottom - top) {
                    // Each panel as tall as its keys, both centred on the board.
                    Help help;
                    for (int side = 0; side < 2; ++side) {
                        const double cx = std::round((sides[side].left + sides[side].right) / 2);
                        const double panelHeight = stackHeight(groups[side], gapBetween) + 2 * pad;
                        const double panelTop =
                            std::round(p.boardTop + boardSize / 2 - panelHeight / 2);
                        if (panels) {
                            help.panels.push_back(
                                {std::round(cx - narrowest / 2), panelTop, narrowest, panelHeight});
                        }
                        append(help, stack(groups[side], cx, panelTop + pad, gapBetween));
                    }
                    return help;
                }
            }

            // On the wider side only, spread over its height.
            pieces = piecesIn(sides[wider].right - sides[wider].left);
            if (pieces.empty()) {
                continue;
            }
            const double spare = bottom - top - stackHeight(pieces, 0);
            const double gap = std::min(gapBetween, std::floor(spare / (pieces.size() - 1)));
            if (gap >= leastGap) {
                const double height = stackHeight(pieces, gap);
                return stack(pieces, std::round((sides[wider].left + sides[wider].right) / 2),
                             std::round(top + (bottom - top - height) / 2), gap);
            }
        }
    }
    return {};
}

Help menuHelp(const DisplayProfile& p, const Metrics& m) {
    return placeKeyLine(p, m, menuPanel(p, m));
}

Box settingsPanel(const DisplayProfile& p, const Metrics& m) {
    const SettingsRows rows = settingsRows(p, m);
    const double pad = panelPad(m);
    Box content{rows.left, rows.top, rows.right - rows.left, 0};
    for (const TextBox& box : labelBoxes(p, m)) {
        content = unite(content, boxOf(box));
    }
    for (const Box& box : boxesOf(settingsNotesHelp(p, m))) {
        content = unite(content, box);
    }
    // As far from the left edge of the screen as from its right edge.
    const double side = std::max(1.0, std::min(content.x, p.screenWidth - content.right()) - pad);
    const double top = std::max(1.0, content.y - pad);
    return {std::floor(side), std::floor(top), std::ceil(p.screenWidth - 2 * side),
            std::ceil(std::min(p.screenHeight - 2.0, content.bottom() + pad) - top)};
}

Help settingsHelp(const DisplayProfile& p, const Metrics& m) {
    Help help = settingsNotesHelp(p, m);
    append(help, placeKeyLine(p, m, settingsPanel(p, m)));
    return help;
}

void drawHelp(cairo_t* cr, const Help& help, const DisplayProfile& p) {
    for (const Box& panel : help.panels) {
        drawPanel(cr, panel, p);
    }
    for (const HelpCap& cap : help.caps) {
        drawCap(cr, cap);
    }
    for (const HelpText& text : help.texts) {
        useFont(cr, text.px, text.bold);
        drawText(cr, text.text, text.x, text.baseline, text.colour,
                 text.bold ? std::max(1.0, text.px / 14) : 0.0);
    }
}

std::vector<std::string> helpProblems(const DisplayProfile& p, const Metrics& m) {
    std::vector<std::string> problems;
    struct Area {
        std::string name;
        Box box;
    };
    const Box screen{0, 0, double(p.screenWidth), double(p.screenHeight)};
    const Box statusLine{0, p.statusTop - 1.0, screen.width, screen.height - p.statusTop + 1};
    auto check = [&](const std::string& picture, const Help& help, const std::vector<Area>& areas) {
        if (help.caps.empty() && help.texts.empty()) {
            problems.push_back(picture + ": no room for the key help");
            return;
        }
        for (const Box& box : boxesOf(help)) {
            if (box.x < 0 || box.y < 0 || box.right() > screen.width ||
                box.bottom() > screen.height) {
                problems.push_back(picture + ": the key help runs off the screen");
            }
            for (const Area& area : areas) {
                if (intersects(box, area.box)) {
                    problems.push_back(picture + ": the key help covers " + area.name);
                }
            }
        }
    };

    const double frame = boardFrameWidth(p);
    const double boardSize = 8.0 * p.squareSize;
    check(
        "background.png", boardLegend(p),
        {{"the board",
          {p.boardLeft - frame, p.boardTop - frame, boardSize + 2 * frame, boardSize + 2 * frame}},
         {"the status line", statusLine}});

    // The status line is drawn over the backdrop only.
    std::vector<Area> menuAreas;
    for (int i = 1; i <= 6; ++i) {
        menuAreas.push_back(
            {"the arrow of menu item " + std::to_string(i), arrowBox(p.menuArrowPos[i], m)});
    }
    menuAreas.push_back({"the menu panel", menuPanel(p, m)});
    check("menu.png", menuHelp(p, m), menuAreas);

    std::vector<Area> settingsAreas;
    for (int i = 1; i <= 4; ++i) {
        settingsAreas.push_back(
            {"the arrow of settings row " + std::to_string(i), arrowBox(p.settingsArrowPos[i], m)});
    }
    for (const TextBox& box : settingsTextBoxes(p, m)) {
        settingsAreas.push_back({box.file, boxOf(box)});
    }
    const Help settings = settingsHelp(p, m);
    check("config.png", settings, settingsAreas);
    // The notes are inside the panel, the key line outside it.
    const Box panel = settingsPanel(p, m);
    for (const HelpCap& cap : settings.caps) {
        if (intersects(cap.box, panel)) {
            problems.push_back("config.png: the key line runs into the settings panel");
        }
    }
    return problems;
}

namespace {

std::string cssColour(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x",
                  static_cast<unsigned>(std::lround(colour.r * 255)),
                  static_cast<unsigned>(std::lround(colour.g * 255)),
                  static_cast<unsigned>(std::lround(colour.b * 255)));
    return text;
}

} // namespace

std::string webPaletteCss() {
    const std::pair<const char*, Rgb> colours[] = {
        {"felt-light", palette::feltLight},
        {"felt-dark", palette::feltDark},
        {"cap-face-light", keyColour::faceLight},
        {"cap-face", keyColour::face},
        {"cap-side", keyColour::side},
        {"cap-outline", keyColour::outline},
        {"cap-ink", palette::inkBrown},
        {"word", wordColour},
    };
    std::string css = "/* The game's colours, written by the artwork tool. */\n:root {\n";
    for (const auto& [name, colour] : colours) {
        css += std::string("  --") + name + ": " + cssColour(colour) + ";\n";
    }
    return css + "}\n";
}

} // namespace artwork
