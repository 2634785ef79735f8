// The game's pictures, drawn from one layout of app/layout.h.
#pragma once

#include "app/layout.h"
#include "tools/canvas.h"

#include <functional>
#include <string>
#include <vector>

namespace artwork {

namespace palette {
inline constexpr Rgb feltLight = rgb(0x2c6a4b);
inline constexpr Rgb feltDark = rgb(0x0b2419);
// Shown exactly on a 16-bit screen, so the settings texts' pictures match the screen under them.
inline constexpr Rgb configBackground = rgb(0x103428);
inline constexpr Rgb cream = rgb(0xf6eedb);
inline constexpr Rgb gold = rgb(0xf0c040);
inline constexpr Rgb goldLight = rgb(0xffe88a);
inline constexpr Rgb goldDark = rgb(0x9a6a12);
inline constexpr Rgb inkBrown = rgb(0x3a2408);
inline constexpr Rgb maple = rgb(0xecd3a3);
inline constexpr Rgb walnut = rgb(0x8e5631);
inline constexpr Rgb frameWood = rgb(0x5c3417);
inline constexpr Rgb cursorYellow = rgb(0xffe030);
inline constexpr Rgb selectionCyan = rgb(0x40e8ff);
inline constexpr Rgb computerOrange = rgb(0xff8a2a);
} // namespace palette

// Fills the current path with the gold gradient of the lettering and frames, light at `top`,
// gold at `middle` (0..1 of the way) and dark at `bottom`; the path is kept.
void fillGold(cairo_t* cr, double top, double bottom, double middle = 0.5);

enum class Side { White, Black };

// Sizes and text placement that follow from a layout's positions, so that moving a position
// in app/layout.h moves the pictures' contents with it.
struct Metrics {
    double textPx;    // menu items, settings labels and values
    FontMetrics font; // of that text, bold
    int textGap;      // between the arrow's point and the text it points at
    int labelPadX;    // left and right margin inside label and value pictures
    int arrowWidth;   // arrow.png
    int arrowHeight;
    double arrowMidY;  // height of the arrow's point inside arrow.png
    double arrowTailX; // where the drawn arrow starts inside arrow.png; it ends at the right
};

Metrics metricsFor(const DisplayProfile& profile);

// A settings label or value picture: its size and where its text sits inside it.
struct TextBox {
    std::string file;
    std::string text;
    int row; // 1-based settings row
    int x;   // where the game draws the picture
    int y;
    int width;
    int height;
    double textX;
    double baseline;
};

// "mode.png", "resolution.png", "fullscreen.png", "exit.png", placed at settingsLabelPos.
std::vector<TextBox> labelBoxes(const DisplayProfile& profile, const Metrics& metrics);
// The two values of each of the first three settings rows, placed at settingsValuePos; both
// pictures of a row have the same size.
std::vector<TextBox> valueBoxes(const DisplayProfile& profile, const Metrics& metrics);
// Every label, then every value.
std::vector<TextBox> settingsTextBoxes(const DisplayProfile& profile, const Metrics& metrics);

// Reasons why the pictures cannot be placed as the layout asks (texts running into each other
// or off the screen); empty when all is well.
std::vector<std::string> layoutProblems(const DisplayProfile& profile, const Metrics& metrics);

// A round draughts piece seen slightly from above, centred on (cx, cy).
void drawPiece(cairo_t* cr, double cx, double cy, double radius, Side side, bool king);
// A wooden board square filling (x, y, size, size).
void drawSquare(cairo_t* cr, double x, double y, double size, bool dark);
// The felt of the table the board stands on.
void paintFelt(cairo_t* cr, int width, int height);
// Bold gold letters with a dark edge and a drop shadow, centred on cx: the game's name and the
// settings screen's title.
void drawGoldLettering(cairo_t* cr, const std::string& text, double cx, double baseline, double px);
// The game's name in gold letters, centred on cx.
void drawLogo(cairo_t* cr, double cx, double baseline, double px);
// The board's frame width: as wide as the margins around the board allow.
double boardFrameWidth(const DisplayProfile& profile);

// Kind of picture on a board square.
enum class SquareContent { Light, Empty, WhiteMan, WhiteKing, BlackMan, BlackKing };

void paintSquarePicture(Canvas& canvas, SquareContent content);
void paintCursor(Canvas& canvas);
void paintSelection(Canvas& canvas);
// The marks of the computer's last move: the square it left and the square it reached.
void paintMoveFrom(Canvas& canvas);
void paintMoveTo(Canvas& canvas);
void paintIcon(Canvas& canvas);
// The icon's design for a launcher that cuts it to its own shape.
void paintMaskableIcon(Canvas& canvas);

void paintTitle(Canvas& canvas, const DisplayProfile& profile);
void paintBackground(Canvas& canvas, const DisplayProfile& profile);
void paintLoading(Canvas& canvas, const DisplayProfile& profile);
void paintMenu(Canvas& canvas, const DisplayProfile& profile, const Metrics& metrics);
void paintConfig(Canvas& canvas, const DisplayProfile& profile, const Metrics& metrics);
void paintArrow(Canvas& canvas, const Metrics& metrics);
void paintTextBox(Canvas& canvas, const TextBox& box, Rgb colour, const Metrics& metrics);

// A rectangle in screen pixels.
struct Box {
    double x;
    double y;
    double width;
    double height;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

bool intersects(const Box& a, const Box& b);
// The smallest box holding both.
Box unite(const Box& a, const Box& b);

// The dark framed panel behind the menu items and the settings rows: flat configBackground, so
// that the settings texts' opaque pictures blend in and the arrow always lands on one colour.
Box menuPanel(const DisplayProfile& profile, const Metrics& metrics);
Box settingsPanel(const DisplayProfile& profile, const Metrics& metrics);
void drawPanel(cairo_t* cr, const Box& panel, const DisplayProfile& profile);

// The keys the help shows, each on a key cap.
enum class Key { Left, Up, Down, Right, Space, Return, N, Escape };

struct HelpCap {
    Key key;
    Box box; // the whole cap, its lower edge included
    double px;
};

struct HelpText {
    std::string text;
    double x; // left end
    double baseline;
    double px;
    bool bold;
    Rgb colour;
};

// What the help draws on one picture: framed panels, then key caps and texts.
struct Help {
    std::vector<Box> panels;
    std::vector<HelpCap> caps;
    std::vector<HelpText> texts;
};

// The area a text's letters and their shadow cover.
Box inkOf(const HelpText& text);
// Every panel, cap and text of the help; empty help gives an empty list.
std::vector<Box> boxesOf(const Help& help);

// The key legend in the free space beside the board on the backdrop: the arrow keys, Space,
// Return, N and Escape with what each does in play.
Help boardLegend(const DisplayProfile& profile);
// One line under or over the menu panel: which keys move the arrow and which choose.
Help menuHelp(const DisplayProfile& profile, const Metrics& metrics);
// The settings screen's key line, what each setting does, and where Exit leads.
Help settingsHelp(const DisplayProfile& profile, const Metrics& metrics);
void drawHelp(cairo_t* cr, const Help& help, const DisplayProfile& profile);
// The colours of the key caps and of the felt as CSS custom properties, for the page's
// on-screen keys and its web app manifest.
std::string webPaletteCss();

// Reasons why the help would run off the screen or cover a place where the game draws (the board
// squares, the status line, the arrow, the settings labels and values) or the menu's own texts.
std::vector<std::string> helpProblems(const DisplayProfile& profile, const Metrics& metrics);

// The six menu items, top to bottom.
extern const char* const menuItems[6];

// Number of steps the loading bar grows through; its full width is this many progressStep.
inline constexpr int loadingBarSteps = 66;

// One picture file of a layout directory.
struct PictureRecipe {
    std::string file;
    int width;
    int height;
    bool alpha;
    std::function<void(Canvas&)> paint;
    // Drawn only onto the screen, never drawn on: stored with a palette (Canvas::writePalettePng).
    bool screenOnly = false;
};

std::vector<PictureRecipe> picturesOf(const DisplayProfile& profile, const Metrics& metrics);

// Writes a 24-bit uncompressed BMP of an opaque picture, the format SDL_LoadBMP reads.
void writeBmp(const Canvas& canvas, const std::string& path);

// Composes what the player sees from the pictures already written under outputRoot into
// previewDir, for checking the look and the alignment by eye.
void writePreviews(const std::string& outputRoot, const std::string& previewDir);

} // namespace artwork
