// Screens composed from the written pictures the way the game draws them, to check by eye that
// everything looks right and lines up in both layouts.
#include "tools/artwork.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace artwork {

namespace {

// Composes preview screens for both layouts by pasting pictures already on disk at the positions
// held in each DisplayProfile. writePreviews takes the layouts in turn and gives each its own
// Pictures cache, which loads a file the first time it is asked for and keeps it for later pastes.
// Board screens go through composeBoard, which asks a position function for the picture of each
// square; the loading, menu and settings screens are pasted together directly. Later pastes cover
// earlier ones, so the order of the calls decides what is seen. The pictures must have been
// generated before any of this runs.
class Pictures {
  public:
    explicit Pictures(fs::path dir) : dir_(std::move(dir)) {}

    // The returned reference stays good for as long as this object lives: each canvas has its own
    // heap allocation and entries are never removed, so loading more files does not move it.
    const Canvas& operator[](const std::string& file) {
        auto found = loaded_.find(file);
        if (found == loaded_.end()) {
            found = loaded_.emplace(file, std::make_unique<Canvas>((dir_ / file).string())).first;
        }
        return *found->second;
    }

  private:
    fs::path dir_;
    std::map<std::string, std::unique_ptr<Canvas>> loaded_;
};

// The square picture of column c, row r in the starting position.
std::string startingSquare(int c, int r) {
    // Columns and rows count from 1, and an even sum is a light square: (1,1) gives 2 and is
    // light, (4,3) gives 7 and is dark. Pieces stand on dark squares only.
    if ((c + r) % 2 == 0) {
        return "white.png";
    }
    if (r <= 3) {
        return "unit_1.png";
    }
    if (r >= 6) {
        return "unit_3.png";
    }
    // Only the dark squares of rows 4 and 5 get this far.
    return "black.png";
}

// A later position with kings of both sides.
std::string endgameSquare(int c, int r) {
    if ((c + r) % 2 == 0) {
        return "white.png";
    }
    // Every entry needs an odd column and row sum, such as 4 + 5 = 9. One with an even sum would
    // never show, because the test above has already returned the light square.
    const struct {
        int c;
        int r;
        const char* file;
    } pieces[] = {{4, 5, "unit_2.png"}, {5, 4, "unit_4.png"}, {2, 7, "unit_3.png"},
                  {7, 2, "unit_1.png"}, {6, 7, "unit_4.png"}, {1, 4, "unit_1.png"},
                  {8, 3, "unit_3.png"}, {3, 2, "unit_2.png"}};
    for (const auto& piece : pieces) {
        if (piece.c == c && piece.r == r) {
            return piece.file;
        }
    }
    return "black.png";
}

// Turns 1-based board coordinates into the top left pixel of a square: column 4 starts three
// square sizes to the right of boardLeft.
Position squarePosition(const DisplayProfile& p, int c, int r) {
    return {p.boardLeft + (c - 1) * p.squareSize, p.boardTop + (r - 1) * p.squareSize};
}

void paste(Canvas& screen, const Canvas& picture, Position at) {
    screen.paste(picture, at.x, at.y);
}

// The board view after a full redraw, with a status text as the game's 16-pixel font shows it.
void composeBoard(Canvas& screen, Pictures& pics, const DisplayProfile& p,
                  std::string (*square)(int, int), const char* status) {
    // The backdrop has to come first, as it covers the whole screen; the squares then fill the
    // middle of its frame.
    paste(screen, pics["background.png"], {0, 0});
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            paste(screen, pics[square(c, r)], squarePosition(p, c, r));
        }
    }
    // The eraser goes over the status area before the text, so a mismatch with the backdrop's
    // black would show around the words.
    paste(screen, pics["delete_text.png"], {p.statusLeft, p.statusTop});
    useFont(screen.cr(), 16, true);
    drawText(screen.cr(), status, p.statusLeft + 4, p.statusTop + 15, rgb(0xffffff));
}

} // namespace

// Writes the preview files of each layout into previewDir, which must exist already; main creates
// it before the call.
void writePreviews(const std::string& outputRoot, const std::string& previewDir) {
    for (const DisplayProfile* profile : {&smallProfile, &largeProfile}) {
        const DisplayProfile& p = *profile;
        // A fresh cache for each layout, because both use the same file names in different
        // directories.
        Pictures pics(fs::path(outputRoot) / p.pictureDirectory);
        // Starts each file name with the screen size, so the two layouts do not overwrite each
        // other: a 640x480 screen would give 640x480-board.png.
        const std::string prefix = (fs::path(previewDir) / (std::to_string(p.screenWidth) + "x" +
                                                            std::to_string(p.screenHeight)))
                                       .string() +
                                   "-";
        const int w = p.screenWidth;
        const int h = p.screenHeight;

        {
            // Starting position, cursor at (1,1), the White man at (4,3) chosen.
            Canvas screen(w, h, false);
            composeBoard(screen, pics, p, startingSquare, "White to move");
            paste(screen, pics["cursor.png"], squarePosition(p, 1, 1));
            paste(screen, pics["unit.png"], squarePosition(p, 4, 3));
            screen.writePng(prefix + "board.png");
        }
        {
            // Kings, with the cursor on the chosen king and on another piece.
            Canvas screen(w, h, false);
            composeBoard(screen, pics, p, endgameSquare, "Black: choose a square to move to");
            paste(screen, pics["unit.png"], squarePosition(p, 4, 5));
            // Pasted after the selection on the same square, so this shows whether both marks can
            // still be told apart.
            paste(screen, pics["cursor.png"], squarePosition(p, 4, 5));
            paste(screen, pics["cursor.png"], squarePosition(p, 5, 4));
            paste(screen, pics["unit.png"], squarePosition(p, 6, 7));
            screen.writePng(prefix + "board-kings.png");
        }
        {
            Canvas screen(w, h, false);
            paste(screen, pics["loading.png"], {0, 0});
            // Uses the same left edge, step count and step width as the track in paintLoading, so
            // a gap or an overrun at the gold frame would be visible.
            cairo_rectangle(screen.cr(), p.progressBarLeft, p.progressBarTop,
                            loadingBarSteps * p.progressStep, p.progressBarHeight);
            cairo_set_source_rgb(screen.cr(), 0, 1, 0);
            cairo_fill(screen.cr());
            screen.writePng(prefix + "loading-full.png");
        }
        {
            Canvas screen(w, h, false);
            paste(screen, pics["loading.png"], {0, 0});
            // Twenty steps, each progressStep pixels wide.
            cairo_rectangle(screen.cr(), p.progressBarLeft, p.progressBarTop, 20 * p.progressStep,
                            p.progressBarHeight);
            cairo_set_source_rgb(screen.cr(), 0, 1, 0);
            cairo_fill(screen.cr());
            screen.writePng(prefix + "loading-part.png");
        }
        {
            // Every arrow position at once shows how each item lines up with its arrow.
            Canvas all(w, h, false);
            paste(all, pics["menu.png"], {0, 0});
            for (int i = 1; i <= 6; ++i) {
                paste(all, pics["arrow.png"], p.menuArrowPos[i]);
            }
            all.writePng(prefix + "menu-all-arrows.png");
            // A second canvas, since the arrows pasted on the first cannot be taken off again.
            Canvas one(w, h, false);
            paste(one, pics["menu.png"], {0, 0});
            paste(one, pics["arrow.png"], p.menuArrowPos[3]);
            one.writePng(prefix + "menu.png");
        }
        // The first index is the variant, the second the settings row less one. Row 4 has a label
        // but no value.
        const char* choices[2][3] = {{"singleplayer.png", "320x240.png", "on.png"},
                                     {"multiplayer.png", "800x600.png", "off.png"}};
        const char* labels[4] = {"mode.png", "resolution.png", "fullscreen.png", "exit.png"};
        for (int variant = 0; variant < 2; ++variant) {
            Canvas screen(w, h, false);
            paste(screen, pics["config.png"], {0, 0});
            for (int i = 1; i <= 4; ++i) {
                paste(screen, pics[labels[i - 1]], p.settingsLabelPos[i]);
            }
            // The second variant repaints the values over the first, as a change does in game.
            for (int pass = 0; pass <= variant; ++pass) {
                // Variant 1 runs this twice, pasting singleplayer.png and then multiplayer.png in
                // the same place; any remains of the first would be visible.
                for (int i = 1; i <= 3; ++i) {
                    paste(screen, pics[choices[pass][i - 1]], p.settingsValuePos[i]);
                }
            }
            if (variant == 0) {
                for (int i = 1; i <= 4; ++i) {
                    paste(screen, pics["arrow.png"], p.settingsArrowPos[i]);
                }
            } else {
                paste(screen, pics["arrow.png"], p.settingsArrowPos[2]);
            }
            screen.writePng(prefix + "settings-" + std::to_string(variant + 1) + ".png");
        }
    }
}

} // namespace artwork
