// The generated pictures, icon and font, loaded the way the game loads them and checked against
// the layouts the game draws them in.
#include "app/layout.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef TOVRIK_BUILD_DIR
#error "TOVRIK_BUILD_DIR must name the build directory that holds img/"
#endif

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

std::string pathOf(const DisplayProfile& p, const std::string& file) {
    return std::string(TOVRIK_BUILD_DIR) + "/" + p.pictureDirectory + file;
}

// Square, overlay and eraser pictures go through the PNG reader directly, as in the game.
Surface loadPng(const std::string& path) {
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    Surface surface(IMG_LoadPNG_RW(file));
    SDL_RWclose(file);
    return surface;
}

Surface loadAny(const std::string& path) {
    return Surface(IMG_Load(path.c_str()));
}

struct Rgba {
    Uint8 r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

Rgba pixelAt(SDL_Surface* surface, int x, int y) {
    SDL_LockSurface(surface);
    const int bytes = surface->format->BytesPerPixel;
    const Uint8* p = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 value = 0;
    switch (bytes) {
    case 1:
        value = *p;
        break;
    case 2:
        value = *reinterpret_cast<const Uint16*>(p);
        break;
    case 3:
        value = SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16
                                                : p[0] << 16 | p[1] << 8 | p[2];
        break;
    default:
        value = *reinterpret_cast<const Uint32*>(p);
        break;
    }
    SDL_UnlockSurface(surface);
    Rgba c{};
    SDL_GetRGBA(value, surface->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

::std::ostream& operator<<(::std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// How a picture is loaded and what must hold for it.
enum class Kind {
    Square,  // opaque, squareSize, PNG reader
    Overlay, // alpha, squareSize, clear in the middle, PNG reader
    Eraser,  // opaque black, status line size, PNG reader
    Screen,  // opaque, screen size
};

struct Expected {
    const char* file;
    Kind kind;
};

constexpr Expected sizedPictures[] = {
    {"white.png", Kind::Square},       {"black.png", Kind::Square},
    {"unit_1.png", Kind::Square},      {"unit_2.png", Kind::Square},
    {"unit_3.png", Kind::Square},      {"unit_4.png", Kind::Square},
    {"cursor.png", Kind::Overlay},     {"unit.png", Kind::Overlay},
    {"move_from.png", Kind::Overlay},  {"move_to.png", Kind::Overlay},
    {"delete_text.png", Kind::Eraser}, {"title.png", Kind::Screen},
    {"background.png", Kind::Screen},  {"loading.png", Kind::Screen},
    {"menu.png", Kind::Screen},        {"config.png", Kind::Screen},
};

constexpr const char* labelFiles[5] = {nullptr, "mode.png", "resolution.png", "fullscreen.png",
                                       "exit.png"};
// Both values of settings rows 1 to 3.
constexpr const char* valueFiles[4][2] = {{nullptr, nullptr},
                                          {"singleplayer.png", "multiplayer.png"},
                                          {"320x240.png", "800x600.png"},
                                          {"on.png", "off.png"}};

bool anyPixel(SDL_Surface* s, bool (*test)(const Rgba&)) {
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            if (test(pixelAt(s, x, y))) {
                return true;
            }
        }
    }
    return false;
}

bool overlaps(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class LayoutPictures : public ::testing::TestWithParam<const DisplayProfile*> {
  protected:
    const DisplayProfile& p = *GetParam();

    Surface load(const Expected& e) const {
        const std::string path = pathOf(p, e.file);
        return e.kind == Kind::Screen ? loadAny(path) : loadPng(path);
    }
};

TEST_P(LayoutPictures, HaveTheSizesTheLayoutDrawsThemAt) {
    for (const Expected& e : sizedPictures) {
        SCOPED_TRACE(e.file);
        Surface s = load(e);
        ASSERT_NE(s, nullptr) << IMG_GetError();
        int width = p.screenWidth;
        int height = p.screenHeight;
        if (e.kind == Kind::Square || e.kind == Kind::Overlay) {
            width = height = p.squareSize;
        } else if (e.kind == Kind::Eraser) {
            width = p.statusWidth;
            height = p.statusHeight;
        }
        EXPECT_EQ(s->w, width);
        EXPECT_EQ(s->h, height);
    }
}

TEST_P(LayoutPictures, SquaresScreensAndTextsAreOpaque) {
    // A see-through square or text would let the old picture under it show.
    std::vector<std::string> files;
    for (const Expected& e : sizedPictures) {
        if (e.kind != Kind::Overlay) {
            files.push_back(e.file);
        }
    }
    for (int row = 1; row <= 4; ++row) {
        files.push_back(labelFiles[row]);
    }
    for (int row = 1; row <= 3; ++row) {
        files.push_back(valueFiles[row][0]);
        files.push_back(valueFiles[row][1]);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Surface s = loadAny(pathOf(p, file));
        ASSERT_NE(s, nullptr) << IMG_GetError();
        EXPECT_FALSE(anyPixel(s.get(), [](const Rgba& c) { return c.a != 255; }));
    }
}

TEST_P(LayoutPictures, OverlaysAreClearInTheMiddleSoThePieceShows) {
    for (const char* file : {"cursor.png", "unit.png", "move_from.png", "move_to.png"}) {
        SCOPED_TRACE(file);
        Surface s = loadPng(pathOf(p, file));
        ASSERT_NE(s, nullptr) << IMG_GetError();
        EXPECT_NE(s->format->Amask, 0u) << "no alpha channel";
        // The middle of the square, where the piece's face and crown are.
        const int mid = p.squareSize / 2;
        int mostCovered = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                mostCovered = std::max(mostCovered, int(pixelAt(s.get(), mid + dx, mid + dy).a));
            }
        }
        EXPECT_EQ(mostCovered, 0) << "the middle is not clear";
        EXPECT_TRUE(anyPixel(s.get(), [](const Rgba& c) { return c.a == 255; }))
            << "nothing of the overlay would be seen";
    }
}

// Each mark tells one thing: the cursor, the chosen piece, and the two squares of the
// computer's move are four different shapes, none hiding another's meaning.
TEST_P(LayoutPictures, TheFourMarksAreDifferentPictures) {
    const char* const files[] = {"cursor.png", "unit.png", "move_from.png", "move_to.png"};
    std::vector<std::vector<int>> alphas;
    for (const char* file : files) {
        Surface s = loadPng(pathOf(p, file));
        ASSERT_NE(s, nullptr) << file << ": " << IMG_GetError();
        std::vector<int> alpha;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                alpha.push_back(pixelAt(s.get(), x, y).a);
            }
        }
        alphas.push_back(alpha);
    }
    for (size_t i = 0; i < alphas.size(); ++i) {
        for (size_t j = i + 1; j < alphas.size(); ++j) {
            EXPECT_NE(alphas[i], alphas[j]) << files[i] << " and " << files[j];
        }
    }
}

TEST_P(LayoutPictures, StatusLineIsPlainBlackInEraserAndBackdrop) {
    // After a full redraw the status line shows the backdrop; after a message, the eraser.
    const Rgba black{0, 0, 0, 255};
    Surface eraser = loadPng(pathOf(p, "delete_text.png"));
    ASSERT_NE(eraser, nullptr) << IMG_GetError();
    EXPECT_FALSE(anyPixel(eraser.get(), [](const Rgba& c) { return !(c == Rgba{0, 0, 0, 255}); }));

    Surface backdrop = loadAny(pathOf(p, "background.png"));
    ASSERT_NE(backdrop, nullptr) << IMG_GetError();
    for (int y = p.statusTop; y < p.statusTop + p.statusHeight; ++y) {
        for (int x = 0; x < p.screenWidth; ++x) {
            const Rgba c = pixelAt(backdrop.get(), x, y);
            if (!(c == black)) {
                FAIL() << "background.png is " << c << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(LayoutPictures, ArrowIsSeeThroughAndStaysLeftOfTheSettingsLabels) {
    Surface arrow = loadAny(pathOf(p, "arrow.png"));
    ASSERT_NE(arrow, nullptr) << IMG_GetError();
    EXPECT_NE(arrow->format->Amask, 0u) << "no alpha channel";
    EXPECT_TRUE(anyPixel(arrow.get(), [](const Rgba& c) { return c.a == 0; }));
    EXPECT_TRUE(anyPixel(arrow.get(), [](const Rgba& c) { return c.a == 255; }));
    for (int row = 1; row <= 4; ++row) {
        EXPECT_LE(p.settingsArrowPos[row].x + arrow->w, p.settingsLabelPos[row].x)
            << "the arrow of settings row " << row << " reaches into its label";
    }
    for (int item = 1; item <= 6; ++item) {
        EXPECT_LE(p.menuArrowPos[item].x + arrow->w, p.screenWidth);
        EXPECT_LE(p.menuArrowPos[item].y + arrow->h, p.screenHeight);
    }
}

TEST_P(LayoutPictures, SettingsTextsFitTheirRowsAndBlendIntoTheScreen) {
    Surface config = loadAny(pathOf(p, "config.png"));
    ASSERT_NE(config, nullptr) << IMG_GetError();
    struct Placed {
        std::string file;
        SDL_Rect area;
        int row;
    };
    std::vector<Placed> placed;
    auto place = [&](const char* file, Position at, int row) {
        SCOPED_TRACE(file);
        Surface s = loadAny(pathOf(p, file));
        ASSERT_NE(s, nullptr) << IMG_GetError();
        const SDL_Rect area{static_cast<Sint16>(at.x), static_cast<Sint16>(at.y),
                            static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)};
        EXPECT_LE(at.x + s->w, p.screenWidth);
        EXPECT_LE(at.y + s->h, p.screenHeight);
        // Corners match the settings screen under them, so no box shows around the text.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{s->w - 1, s->h - 1}}) {
            EXPECT_EQ(pixelAt(s.get(), x, y), pixelAt(config.get(), at.x + x, at.y + y))
                << "corner " << x << "," << y;
        }
        placed.push_back({file, area, row});
    };
    for (int row = 1; row <= 4; ++row) {
        place(labelFiles[row], p.settingsLabelPos[row], row);
    }
    for (int row = 1; row <= 3; ++row) {
        place(valueFiles[row][0], p.settingsValuePos[row], row);
        place(valueFiles[row][1], p.settingsValuePos[row], row);
        // Either value is redrawn over the other, so both must cover the same area.
        const SDL_Rect& first = placed[placed.size() - 2].area;
        const SDL_Rect& second = placed.back().area;
        EXPECT_EQ(first.w, second.w) << "row " << row;
        EXPECT_EQ(first.h, second.h) << "row " << row;
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const bool samePair = placed[i].row == placed[j].row &&
                                  placed[i].area.x == placed[j].area.x &&
                                  placed[i].area.y == placed[j].area.y;
            if (!samePair) {
                EXPECT_FALSE(overlaps(placed[i].area, placed[j].area))
                    << placed[i].file << " overlaps " << placed[j].file;
            }
        }
    }
}

// The first pixel of `screen` inside `area` whose colour differs from `colour`, or "" if there
// is none; `under` limits the check to the pixels a picture drawn at the area's corner covers.
std::string firstOtherColour(SDL_Surface* screen, const SDL_Rect& area, const Rgba& colour,
                             SDL_Surface* under = nullptr) {
    for (int y = 0; y < area.h; ++y) {
        for (int x = 0; x < area.w; ++x) {
            if (under != nullptr && pixelAt(under, x, y).a == 0) {
                continue;
            }
            const Rgba c = pixelAt(screen, area.x + x, area.y + y);
            if (!(c == colour)) {
                std::ostringstream where;
                where << c << " at " << area.x + x << "," << area.y + y << " instead of " << colour;
                return where.str();
            }
        }
    }
    return "";
}

SDL_Rect rectAt(Position at, int w, int h) {
    return {static_cast<Sint16>(at.x), static_cast<Sint16>(at.y), static_cast<Uint16>(w),
            static_cast<Uint16>(h)};
}

TEST_P(LayoutPictures, HelpLeavesThePlacesWhereTheGameDrawsPlain) {
    // The key legend and help share the screens with what the game draws at run time; drawn
    // into those places they would be cut up or hidden. The backdrop under the board is one
    // colour, and the menu and settings screens are one colour wherever the arrow, the labels
    // and the values go.
    Surface arrow = loadAny(pathOf(p, "arrow.png"));
    Surface label = loadAny(pathOf(p, labelFiles[1]));
    ASSERT_NE(arrow, nullptr) << IMG_GetError();
    ASSERT_NE(label, nullptr) << IMG_GetError();
    const Rgba panel = pixelAt(label.get(), 0, 0);

    Surface backdrop = loadAny(pathOf(p, "background.png"));
    ASSERT_NE(backdrop, nullptr) << IMG_GetError();
    const Position boardCorner{p.boardLeft, p.boardTop};
    EXPECT_EQ(firstOtherColour(backdrop.get(),
                               rectAt(boardCorner, 8 * p.squareSize, 8 * p.squareSize),
                               pixelAt(backdrop.get(), p.boardLeft, p.boardTop)),
              "")
        << "background.png under the board squares";

    Surface menu = loadAny(pathOf(p, "menu.png"));
    ASSERT_NE(menu, nullptr) << IMG_GetError();
    for (int item = 1; item <= 6; ++item) {
        EXPECT_EQ(firstOtherColour(menu.get(), rectAt(p.menuArrowPos[item], arrow->w, arrow->h),
                                   panel, arrow.get()),
                  "")
            << "menu.png under the arrow of item " << item;
    }

    Surface config = loadAny(pathOf(p, "config.png"));
    ASSERT_NE(config, nullptr) << IMG_GetError();
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(firstOtherColour(config.get(),
                                   rectAt(p.settingsArrowPos[row], arrow->w, arrow->h), panel,
                                   arrow.get()),
                  "")
            << "config.png under the arrow of row " << row;
    }
    auto checkUnder = [&](const char* file, Position at) {
        Surface s = loadAny(pathOf(p, file));
        ASSERT_NE(s, nullptr) << IMG_GetError();
        EXPECT_EQ(firstOtherColour(config.get(), rectAt(at, s->w, s->h), panel), "")
            << "config.png under " << file;
    };
    for (int row = 1; row <= 4; ++row) {
        checkUnder(labelFiles[row], p.settingsLabelPos[row]);
    }
    for (int row = 1; row <= 3; ++row) {
        checkUnder(valueFiles[row][0], p.settingsValuePos[row]);
        checkUnder(valueFiles[row][1], p.settingsValuePos[row]);
    }
}

TEST_P(LayoutPictures, FontOpensAt16PointAndFitsTheStatusLine) {
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    TTF_Font* font = TTF_OpenFont(pathOf(p, "font.ttf").c_str(), 16);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    EXPECT_LE(TTF_FontHeight(font), p.statusHeight);
    TTF_CloseFont(font);
    TTF_Quit();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LayoutPictures,
                         ::testing::Values(&smallProfile, &largeProfile),
                         [](const ::testing::TestParamInfo<const DisplayProfile*>& info) {
                             return "Screen" + std::to_string(info.param->screenWidth) + "x" +
                                    std::to_string(info.param->screenHeight);
                         });

TEST(WindowIcon, LoadsAsBmp) {
    const std::string path = std::string(TOVRIK_BUILD_DIR) + "/img/icon.bmp";
    Surface icon(SDL_LoadBMP(path.c_str()));
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 32);
    EXPECT_EQ(icon->h, 32);
    // A blank icon would load too: it must show a picture.
    EXPECT_TRUE(anyPixel(icon.get(), [](const Rgba& c) { return c.r > 200 && c.g > 200; }));
    EXPECT_TRUE(anyPixel(icon.get(), [](const Rgba& c) { return c.r < 120; }));
}

// The average difference of one colour channel between `reference` and `picture` shrunk to
// the reference's size, each of its pixels the mean of the picture's pixels it covers.
double differenceWhenShrunk(SDL_Surface* picture, SDL_Surface* reference) {
    double total = 0;
    for (int ty = 0; ty < reference->h; ++ty) {
        for (int tx = 0; tx < reference->w; ++tx) {
            double sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = ty * picture->h / reference->h; y < (ty + 1) * picture->h / reference->h;
                 ++y) {
                for (int x = tx * picture->w / reference->w;
                     x < (tx + 1) * picture->w / reference->w; ++x) {
                    const Rgba c = pixelAt(picture, x, y);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                    ++count;
                }
            }
            const Rgba r = pixelAt(reference, tx, ty);
            total += std::abs(sum[0] / count - r.r) + std::abs(sum[1] / count - r.g) +
                     std::abs(sum[2] / count - r.b);
        }
    }
    return total / (3.0 * reference->w * reference->h);
}

// The menu entry's icons are the window icon's design drawn at each size of the icon theme:
// shrunk to 32x32 they match icon.bmp closely, far more closely than the picture of another
// piece does.
TEST(MenuIcons, AreTheWindowIconAtEachThemeSize) {
    const std::string build = TOVRIK_BUILD_DIR;
    Surface windowIcon(SDL_LoadBMP((build + "/img/icon.bmp").c_str()));
    ASSERT_NE(windowIcon, nullptr) << SDL_GetError();
    Surface otherPiece(loadAny(pathOf(largeProfile, "unit_2.png")));
    ASSERT_NE(otherPiece, nullptr) << SDL_GetError();
    const double otherDifference = differenceWhenShrunk(otherPiece.get(), windowIcon.get());
    for (int size : {48, 64, 128, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        Surface icon(loadPng(build + "/icons/hicolor/" + name + "/apps/tovrik.png"));
        ASSERT_NE(icon, nullptr) << SDL_GetError();
        EXPECT_EQ(icon->w, size);
        EXPECT_EQ(icon->h, size);
        const double difference = differenceWhenShrunk(icon.get(), windowIcon.get());
        EXPECT_LT(difference, 12.0);
        EXPECT_LT(difference * 3, otherDifference);
    }
}

} // namespace
