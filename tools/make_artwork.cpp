// Build-time generator of the game's pictures and window icon, for both screen layouts.
//
//   make_artwork OUTPUT_DIR
//       writes OUTPUT_DIR/img/<layout>/*.png and OUTPUT_DIR/img/icon.bmp
//   make_artwork --preview PREVIEW_DIR OUTPUT_DIR
//       composes screens as the player sees them from the pictures already in OUTPUT_DIR
//   make_artwork --icon SIZE FILE
//       writes the window icon's design as a SIZE x SIZE PNG, the menu entry's icon
//   make_artwork --web-app DIR
//       writes the page's app icons (icon-192.png, icon-512.png, icon-maskable-512.png) and
//       palette.css, the colours of the on-screen keys and of the app, into DIR
#include "tools/artwork.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace artwork {

std::vector<PictureRecipe> picturesOf(const DisplayProfile& p, const Metrics& m) {
    const int square = p.squareSize;
    const int w = p.screenWidth;
    const int h = p.screenHeight;
    auto squarePicture = [square](const char* file, SquareContent content) {
        return PictureRecipe{file, square, square, false,
                             [content](Canvas& c) { paintSquarePicture(c, content); }};
    };
    std::vector<PictureRecipe> pictures = {
        squarePicture("white.png", SquareContent::Light),
        squarePicture("black.png", SquareContent::Empty),
        squarePicture("unit_1.png", SquareContent::WhiteMan),
        squarePicture("unit_2.png", SquareContent::WhiteKing),
        squarePicture("unit_3.png", SquareContent::BlackMan),
        squarePicture("unit_4.png", SquareContent::BlackKing),
        {"cursor.png", square, square, true, paintCursor},
        {"unit.png", square, square, true, paintSelection},
        {"move_from.png", square, square, true, paintMoveFrom},
        {"move_to.png", square, square, true, paintMoveTo},
        // The full-screen pictures that the game only ever copies onto the screen (the title
        // at start-up, the loading picture at every full redraw, the game menu) are quicker to
        // load and show with a palette; the backdrop and the settings screen are drawn on.
        {"title.png", w, h, false, [&p](Canvas& c) { paintTitle(c, p); }, true},
        {"background.png", w, h, false, [&p](Canvas& c) { paintBackground(c, p); }},
        {"loading.png", w, h, false, [&p](Canvas& c) { paintLoading(c, p); }, true},
        {"menu.png", w, h, false, [&p, m](Canvas& c) { paintMenu(c, p, m); }, true},
        {"config.png", w, h, false, [&p, m](Canvas& c) { paintConfig(c, p, m); }},
        {"arrow.png", m.arrowWidth, m.arrowHeight, true, [m](Canvas& c) { paintArrow(c, m); }},
        {"delete_text.png", p.statusWidth, p.statusHeight, false,
         [](Canvas& c) {
             cairo_set_source_rgb(c.cr(), 0, 0, 0);
             cairo_paint(c.cr());
         }},
    };
    for (const TextBox& box : labelBoxes(p, m)) {
        pictures.push_back({box.file, box.width, box.height, false,
                            [box, m](Canvas& c) { paintTextBox(c, box, palette::cream, m); }});
    }
    for (const TextBox& box : valueBoxes(p, m)) {
        pictures.push_back({box.file, box.width, box.height, false,
                            [box, m](Canvas& c) { paintTextBox(c, box, palette::gold, m); }});
    }
    return pictures;
}

} // namespace artwork

namespace {

int usage() {
    std::cerr << "usage: make_artwork OUTPUT_DIR\n"
                 "       make_artwork --preview PREVIEW_DIR OUTPUT_DIR\n"
                 "       make_artwork --icon SIZE FILE\n"
                 "       make_artwork --web-app DIR\n";
    return 2;
}

// The icon of the desktop's menu entry: the window icon's recipe drawn at the size of one of
// the icon theme's folders, so that it is sharp there instead of a scaled-up 32x32 picture.
int writeMenuIcon(const std::string& sizeText, const fs::path& file) {
    char* end = nullptr;
    const long size = std::strtol(sizeText.c_str(), &end, 10);
    if (end == sizeText.c_str() || *end != '\0' || size < 16 || size > 1024) {
        std::cerr << "make_artwork: icon size must be 16 to 1024 pixels, not " << sizeText << "\n";
        return 2;
    }
    artwork::Canvas icon(static_cast<int>(size), static_cast<int>(size), false);
    artwork::paintIcon(icon);
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    icon.writePng(file.string());
    return 0;
}

// What a phone or a browser shows for the page installed as an app: the icon's design at the
// sizes launchers ask for, one of them with room to be cut to the launcher's shape, and the
// colours that the page's keys and the app's splash screen take from the pictures. The icons
// have a palette: half the size, for a site that the browser keeps for playing offline.
int writeWebApp(const fs::path& dir) {
    fs::create_directories(dir);
    const struct {
        const char* file;
        int size;
        void (*paint)(artwork::Canvas&);
    } icons[] = {{"icon-192.png", 192, artwork::paintIcon},
                 {"icon-512.png", 512, artwork::paintIcon},
                 {"icon-maskable-512.png", 512, artwork::paintMaskableIcon}};
    for (const auto& icon : icons) {
        artwork::Canvas canvas(icon.size, icon.size, false);
        icon.paint(canvas);
        canvas.writePalettePng((dir / icon.file).string());
    }
    std::ofstream css(dir / "palette.css", std::ios::binary);
    css << artwork::webPaletteCss();
    css.close();
    if (!css) {
        std::cerr << "make_artwork: cannot write " << (dir / "palette.css").string() << "\n";
        return 1;
    }
    return 0;
}

// Writes every picture of both layouts and the icon; false if a layout cannot be drawn.
bool generate(const fs::path& root) {
    using namespace artwork;
    bool ok = true;
    for (const DisplayProfile* profile : {&smallProfile, &largeProfile}) {
        const Metrics metrics = metricsFor(*profile);
        const std::vector<std::string> problems = layoutProblems(*profile, metrics);
        for (const std::string& problem : problems) {
            std::cerr << "make_artwork: " << profile->pictureDirectory << ": " << problem << "\n";
        }
        if (!problems.empty()) {
            ok = false;
            continue;
        }
        const fs::path dir = root / profile->pictureDirectory;
        fs::create_directories(dir);
        for (const PictureRecipe& recipe : picturesOf(*profile, metrics)) {
            Canvas canvas(recipe.width, recipe.height, recipe.alpha);
            recipe.paint(canvas);
            if (!recipe.alpha) {
                canvas.reduceToVideoDepth(profile->videoDepth);
            }
            if (recipe.screenOnly) {
                canvas.writePalettePng((dir / recipe.file).string());
            } else {
                canvas.writePng((dir / recipe.file).string());
            }
        }
    }
    Canvas icon(32, 32, false);
    paintIcon(icon);
    fs::create_directories(root / "img");
    writeBmp(icon, (root / "img" / "icon.bmp").string());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && argv[1][0] != '-') {
            return generate(argv[1]) ? 0 : 1;
        }
        if (argc == 4 && std::string(argv[1]) == "--preview") {
            fs::create_directories(argv[2]);
            artwork::writePreviews(argv[3], argv[2]);
            return 0;
        }
        if (argc == 4 && std::string(argv[1]) == "--icon") {
            return writeMenuIcon(argv[2], argv[3]);
        }
        if (argc == 3 && std::string(argv[1]) == "--web-app") {
            return writeWebApp(argv[2]);
        }
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "make_artwork: " << error.what() << "\n";
        return 1;
    }
}
