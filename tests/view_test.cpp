// The board view on a real SDL screen (dummy video driver) in both layouts: what each
// drawing operation leaves on the screen, compared with the game's own pictures.
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"
#include "view/board_view.h"
#include "view/pictures.h"

// While `recordingSteps` is set, every picture drawn onto anything but the screen is noted as
// "draw x,y", and every present as "present, bar <width>" with the width of the green loading
// bar on the screen at that moment.
static bool recordingSteps = false;
static std::vector<std::string> steps;

// The width of the pure green run at the left end of the loading bar's middle row.
static int GreenBarWidth() {
    const Uint32 green = SDL_MapRGB(screen->format, 0, 255, 0);
    const int y = profile.progressBarTop + profile.progressBarHeight / 2;
    const Uint8* row = static_cast<const Uint8*>(screen->pixels) + y * screen->pitch;
    int width = 0;
    while (profile.progressBarLeft + width < screen->w) {
        const Uint8* pixel =
            row + (profile.progressBarLeft + width) * screen->format->BytesPerPixel;
        Uint32 value = 0;
        std::memcpy(&value, pixel, screen->format->BytesPerPixel);
        if (value != green) {
            break;
        }
        ++width;
    }
    return width;
}

extern "C" int SDL_UpperBlit(SDL_Surface* picture, SDL_Rect* area, SDL_Surface* target,
                             SDL_Rect* at) {
    using Blit = int (*)(SDL_Surface*, SDL_Rect*, SDL_Surface*, SDL_Rect*);
    static const auto real = reinterpret_cast<Blit>(dlsym(RTLD_NEXT, "SDL_UpperBlit"));
    if (recordingSteps && target != screen && at != nullptr) {
        steps.push_back("draw " + std::to_string(at->x) + "," + std::to_string(at->y));
    }
    return real(picture, area, target, at);
}

// A present sends the whole screen (SDL_Flip) or the areas drawn since the last one: through
// SDL_UpdateRects on SDL 1.2, through SDL 2's window surface on sdl12-compat, where the game
// looks for SDL 2's functions in the process first (this program exports its own).
// SDL may present through another of these functions: only the outermost call is a present.
// Every present is also noted in `sent` as what it sent: "whole", or its areas
// ("x,y wxh" each, separated by "; ").
static int presenting = 0;
static std::vector<std::string> sent;

template <typename Area> static std::string Areas(const Area* areas, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? "; " : "") + std::to_string(areas[i].x) + "," +
                std::to_string(areas[i].y) + " " + std::to_string(areas[i].w) + "x" +
                std::to_string(areas[i].h);
    }
    return text;
}

template <typename Call> static auto Present(const std::string& what, Call call) {
    if (presenting++ == 0) {
        sent.push_back(what);
        if (recordingSteps) {
            steps.push_back("present, bar " + std::to_string(GreenBarWidth()));
        }
    }
    const auto result = call();
    --presenting;
    return result;
}

extern "C" int SDL_Flip(SDL_Surface* surface) {
    using Flip = int (*)(SDL_Surface*);
    static const auto real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
    return Present("whole", [&] { return real(surface); });
}

extern "C" void SDL_UpdateRects(SDL_Surface* surface, int count, SDL_Rect* areas) {
    using Update = void (*)(SDL_Surface*, int, SDL_Rect*);
    static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateRects"));
    Present(Areas(areas, count), [&] {
        real(surface, count, areas);
        return 0;
    });
}

struct Sdl2Rect {
    int x, y, w, h;
};
extern "C" int SDL_UpdateWindowSurfaceRects(void* window, const Sdl2Rect* areas, int count) {
    using Update = int (*)(void*, const Sdl2Rect*, int);
    static const auto real = reinterpret_cast<Update>(
        dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "SDL_UpdateWindowSurfaceRects"));
    return Present(Areas(areas, count), [&] { return real(window, areas, count); });
}

namespace {

int SquareX(int column) {
    return profile.boardLeft + (column - 1) * profile.squareSize;
}
int SquareY(int row) {
    return profile.boardTop + (row - 1) * profile.squareSize;
}

const char* PieceName(int code) {
    static const char* const names[] = {"black.png", "unit_1.png", "unit_2.png", "unit_3.png",
                                        "unit_4.png"};
    return names[code];
}

std::vector<Uint8> ScreenBytes() {
    const Uint8* pixels = static_cast<const Uint8*>(screen->pixels);
    return std::vector<Uint8>(pixels, pixels + screen->pitch * screen->h);
}

class ViewTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenLayout(GetParam());
    }
};

TEST_P(ViewTest, RedrawBoardShowsEverySquareAndTheCursor) {
    gameState.board[4][5] = WhiteKing;
    gameState.board[5][4] = BlackKing;
    gameState.cursorColumn = 3;
    gameState.cursorRow = 6;
    gameState.selectedColumn = 2;
    gameState.selectedRow = 1;
    testing::internal::CaptureStdout();
    RedrawBoard();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const char* square =
                IsDarkSquare(column, row) ? PieceName(gameState.board[column][row]) : "white.png";
            // The full redraw draws the cursor frame but never the selection marker.
            if (column == 3 && row == 6) {
                EXPECT_TRUE(ScreenShows({square, "cursor.png"}, SquareX(column), SquareY(row)));
            } else {
                EXPECT_TRUE(ScreenShows({square}, SquareX(column), SquareY(row)))
                    << column << "," << row;
            }
        }
    }
}

// The board is composed row by row from the top, each row from the left; after each square
// the bar is one step longer and the screen is presented; the cursor frame comes last, and
// the bar then stands at 66 steps.
TEST_P(ViewTest, RedrawBoardDrawsRowByRowAndTheBarGrowsAfterEachSquare) {
    gameState.cursorColumn = 7;
    gameState.cursorRow = 2;
    std::vector<std::string> expected = {"present, bar 0"};
    int drawn = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            expected.push_back("draw " + std::to_string(SquareX(column)) + "," +
                               std::to_string(SquareY(row)));
            expected.push_back("present, bar " + std::to_string(++drawn * profile.progressStep));
        }
    }
    expected.push_back("draw " + std::to_string(SquareX(7)) + "," + std::to_string(SquareY(2)));
    expected.push_back("present, bar " + std::to_string(66 * profile.progressStep));
    steps.clear();
    recordingSteps = true;
    RedrawBoard();
    recordingSteps = false;
    // The last present shows the finished board, bar gone.
    ASSERT_EQ(steps.size(), expected.size() + 1);
    EXPECT_EQ(steps.back().rfind("present", 0), 0u);
    steps.pop_back();
    EXPECT_EQ(steps, expected);
}

TEST_P(ViewTest, MissingBackdropLeavesTheLoadingPictureWithTheFullBar) {
    std::remove("background.png");
    testing::internal::CaptureStdout();
    RedrawBoard();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("Error: Couldn't load output: ", 0), 0u) << output;
    EXPECT_EQ(output.back(), '\n');
    const int barWidth = 66 * profile.progressStep;
    EXPECT_TRUE(AreaIs(profile.progressBarLeft, profile.progressBarTop, barWidth,
                       profile.progressBarHeight, 0, 255, 0));
    // Just right of the bar the loading picture still shows.
    EXPECT_FALSE(AreaIs(profile.progressBarLeft + barWidth, profile.progressBarTop, 1,
                        profile.progressBarHeight, 0, 255, 0));
}

TEST_P(ViewTest, DrawSquareShowsTheCellCodeAndBlackForAnythingElse) {
    const struct {
        int code;
        const char* picture;
    } cases[] = {{Empty, "black.png"},     {WhiteMan, "unit_1.png"},  {WhiteKing, "unit_2.png"},
                 {BlackMan, "unit_3.png"}, {BlackKing, "unit_4.png"}, {7, "black.png"},
                 {-1, "black.png"}};
    for (const auto& c : cases) {
        // Something else first, so that a square left undrawn is noticed.
        gameState.board[4][5] = c.code == WhiteMan ? BlackMan : WhiteMan;
        DrawSquare(4, 5);
        gameState.board[4][5] = c.code;
        DrawSquare(4, 5);
        EXPECT_TRUE(ScreenShows({c.picture}, SquareX(4), SquareY(5))) << c.code;
    }
    DrawSquare(1, 1);
    EXPECT_TRUE(ScreenShows({"white.png"}, SquareX(1), SquareY(1)));
}

TEST_P(ViewTest, MarkersAreDrawnOverTheSquare) {
    gameState.board[2][3] = WhiteMan;
    const struct {
        int kind;
        const char* marker;
    } kinds[] = {{1, "cursor.png"},  {2, "unit.png"}, {3, "move_from.png"},
                 {4, "move_to.png"}, {0, "unit.png"}, {5, "unit.png"}};
    for (const auto& k : kinds) {
        DrawSquare(2, 3);
        DrawMarker(2, 3, k.kind);
        EXPECT_TRUE(ScreenShows({"unit_1.png", k.marker}, SquareX(2), SquareY(3))) << k.kind;
    }
    // The selection marker and the cursor frame can stand on one square together.
    DrawMarker(2, 3, CursorMarker);
    EXPECT_TRUE(ScreenShows({"unit_1.png", "unit.png", "cursor.png"}, SquareX(2), SquareY(3)));
}

TEST_P(ViewTest, SquaresOffTheBoardDrawNothing) {
    RedrawBoard();
    const std::vector<Uint8> before = ScreenBytes();
    DrawSquare(0, 0);
    DrawSquare(9, 1);
    DrawSquare(1, 9);
    DrawMarker(1, 0, CursorMarker);
    DrawMarker(0, 4, SelectionMarker);
    EXPECT_TRUE(ScreenBytes() == before);
    ShowPicture(4);
    ShowPicture(0);
    EXPECT_TRUE(ScreenBytes() == before);
}

TEST_P(ViewTest, ShowPictureCopiesTheFullScreenPicture) {
    ShowPicture(TitlePicture);
    EXPECT_TRUE(ScreenShows({"title.png"}, 0, 0));
    ShowPicture(LoadingPicture);
    EXPECT_TRUE(ScreenShows({"loading.png"}, 0, 0));
    ShowPicture(BackgroundPicture);
    EXPECT_TRUE(ScreenShows({"background.png"}, 0, 0));
}

TEST_P(ViewTest, StatusLineShowsEachMessageInPlaceOfTheLast) {
    const int top = profile.statusTop;
    const int width = profile.statusWidth;
    const int height = profile.statusHeight;
    ShowStatus("You have already done your move!");
    const int longText = BrightPixels(0, top, width, height);
    EXPECT_GT(longText, 50);
    // The text starts at the left edge of the line.
    EXPECT_GT(BrightPixels(0, top, 40, height), 0);
    ShowStatus("Move unit!");
    const int shortText = BrightPixels(0, top, width, height);
    EXPECT_GT(shortText, 20);
    EXPECT_LT(shortText, longText);
    // The old, longer text is gone from the right part of the line.
    EXPECT_TRUE(AreaIs(width / 2, top, width / 2, height, 0, 0, 0));
    ShowStatus("");
    EXPECT_TRUE(AreaIs(0, top, width, height, 0, 0, 0));
}

TEST_P(ViewTest, StatusLineWithoutAFontStillErases) {
    ShowStatus("Choosed unit!");
    TTF_Font* kept = font;
    font = nullptr;
    ShowStatus("Moved Unit!");
    EXPECT_TRUE(AreaIs(0, profile.statusTop, profile.statusWidth, profile.statusHeight, 0, 0, 0));
    font = kept;
}

// A present sends the window what was drawn since the last one: a square, a marker, the
// status line's eraser and then its text, a step of the loading bar. The whole screen goes
// when all of it was drawn (a full-screen picture) or the window asked to be shown again.
TEST_P(ViewTest, APresentSendsWhatWasDrawnSinceTheLastOne) {
    RedrawBoard();
    const std::string square = std::to_string(SquareX(3)) + "," + std::to_string(SquareY(4)) + " " +
                               std::to_string(profile.squareSize) + "x" +
                               std::to_string(profile.squareSize);
    sent.clear();
    DrawSquare(3, 4);
    DrawMarker(3, 4, CursorMarker);
    EXPECT_EQ(sent, (std::vector<std::string>{square, square}));

    SDL_Surface* eraser = IMG_Load("delete_text.png");
    ASSERT_NE(eraser, nullptr);
    const std::string origin =
        std::to_string(profile.statusLeft) + "," + std::to_string(profile.statusTop) + " ";
    const std::string erased = origin + std::to_string(eraser->w) + "x" + std::to_string(eraser->h);
    SDL_FreeSurface(eraser);
    sent.clear();
    ShowStatus("Choose a unit!");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], erased);
    EXPECT_EQ(sent[1].rfind(origin, 0), 0u) << sent[1]; // the text, from the line's start

    sent.clear();
    ShowPicture(TitlePicture);
    PresentScreen();
    NoteWholeScreen();
    PresentScreen();
    EXPECT_EQ(sent, (std::vector<std::string>{"whole", "whole"}));

    // The full redraw: the loading picture, then after each square the bar's new step alone
    // (the window shows the steps before it already), after the cursor the last two steps,
    // and the finished board.
    sent.clear();
    RedrawBoard();
    ASSERT_EQ(sent.size(), 67u);
    EXPECT_EQ(sent.front(), "whole");
    EXPECT_EQ(sent.back(), "whole");
    const auto barPart = [](int fromStep, int steps) {
        return std::to_string(profile.progressBarLeft + fromStep * profile.progressStep) + "," +
               std::to_string(profile.progressBarTop) + " " +
               std::to_string(steps * profile.progressStep) + "x" +
               std::to_string(profile.progressBarHeight);
    };
    for (int present = 1; present <= 64; ++present) {
        EXPECT_EQ(sent[present], barPart(present - 1, 1)) << present;
    }
    EXPECT_EQ(sent[65], barPart(64, 2));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ViewTest, testing::Values(320, 800));

} // namespace
