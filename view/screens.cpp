// The board view: full-screen pictures, the board with its loading bar, single squares,
// the cursor and selection markers, and the status line.
//
// Nothing stays loaded between calls: each operation loads the pictures it needs from the
// active picture directory, draws them and frees them. A picture that cannot be loaded is
// simply not drawn.
#include <algorithm>
#include <cstdio>

#include <SDL_image.h>
#include <SDL_ttf.h>

#include "app/display_profile.h"
#include "app/platform.h"
#include "app/speech.h"
#include "rules/board.h"
#include "view/board_view.h"
#include "view/describer.h"
#include "view/pictures.h"

SDL_Surface* LoadPicture(const char* name) {
    return IMG_Load(name);
}

SDL_Surface* LoadPngPicture(const char* name) {
    return ReadPngFile(name);
}

int DrawPicture(SDL_Surface* picture, SDL_Surface* target, int x, int y) {
    if (picture == nullptr || target == nullptr) {
        return -1;
    }
    SDL_Rect where = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    const int result = SDL_BlitSurface(picture, nullptr, target, &where);
    if (target == screen) {
        NoteDrawnArea(x, y, picture->w, picture->h);
    }
    return result;
}

void FreePicture(SDL_Surface*& picture) {
    if (picture != nullptr) {
        SDL_FreeSurface(picture);
        picture = nullptr;
    }
}

// What the screen holds that the window may not show yet. A present sends the areas drawn
// since the last one; converting and sending the whole screen costs a present of the whole
// window, which the loading bar's steps and single squares need not pay. A few separate areas
// are sent as they are; more than that are sent as the one area that holds them all.
static struct {
    SDL_Rect areas[8];
    int count;
    bool whole;
    // The screen as last presented: a new screen, or the same one at another size or switched
    // to or from full screen, holds nothing the window has been sent yet.
    SDL_Surface* screen;
    int width;
    int height;
    Uint32 fullScreen;
} unsent = {{}, 0, true, nullptr, 0, 0, 0};

void NoteWholeScreen() {
    unsent.whole = true;
}

static bool Contains(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The smallest area that holds all unsent areas and `more`.
static SDL_Rect Enclosing(const SDL_Rect& more) {
    int left = more.x, top = more.y, right = more.x + more.w, bottom = more.y + more.h;
    for (int i = 0; i < unsent.count; ++i) {
        const SDL_Rect& area = unsent.areas[i];
        left = std::min(left, static_cast<int>(area.x));
        top = std::min(top, static_cast<int>(area.y));
        right = std::max(right, area.x + area.w);
        bottom = std::max(bottom, area.y + area.h);
    }
    return {static_cast<Sint16>(left), static_cast<Sint16>(top), static_cast<Uint16>(right - left),
            static_cast<Uint16>(bottom - top)};
}

void NoteDrawnArea(int x, int y, int width, int height) {
    if (screen == nullptr || unsent.whole) {
        return;
    }
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, screen->w), bottom = std::min(y + height, screen->h);
    if (right <= left || bottom <= top) {
        return;
    }
    SDL_Rect area = {static_cast<Sint16>(left), static_cast<Sint16>(top),
                     static_cast<Uint16>(right - left), static_cast<Uint16>(bottom - top)};
    if (area.w == screen->w && area.h == screen->h) {
        unsent.whole = true;
        return;
    }
    for (int i = 0; i < unsent.count; ++i) {
        if (Contains(unsent.areas[i], area)) {
            return;
        }
    }
    const int capacity = sizeof unsent.areas / sizeof unsent.areas[0];
    if (unsent.count == capacity) {
        area = Enclosing(area);
        unsent.count = 0;
    }
    unsent.areas[unsent.count++] = area;
}

static bool ScreenReplaced() {
    return screen != unsent.screen || screen->w != unsent.width || screen->h != unsent.height ||
           (screen->flags & SDL_FULLSCREEN) != unsent.fullScreen;
}

void PresentScreen() {
    if (screen == nullptr) {
        return;
    }
    if (unsent.whole || ScreenReplaced()) {
        SDL_Flip(screen);
    } else if (unsent.count > 0) {
        ShowScreenAreas(screen, unsent.areas, unsent.count);
    }
    unsent.count = 0;
    unsent.whole = false;
    unsent.screen = screen;
    unsent.width = screen->w;
    unsent.height = screen->h;
    unsent.fullScreen = screen->flags & SDL_FULLSCREEN;
}

static const char* const fullScreenPictures[] = {nullptr, "title.png", "background.png",
                                                 "loading.png"};

void ShowPicture(int kind) {
    if (kind < TitlePicture || kind > LoadingPicture) {
        return;
    }
    SDL_Surface* picture = LoadPicture(fullScreenPictures[kind]);
    DrawPicture(picture, screen, 0, 0);
    FreePicture(picture);
}

// The picture of a square: light squares are never played; dark squares show their piece,
// and a code that is not a piece shows the empty dark square.
static const char* SquarePicture(int column, int row) {
    static const char* const pieces[] = {"black.png", "unit_1.png", "unit_2.png", "unit_3.png",
                                         "unit_4.png"};
    if (!IsDarkSquare(column, row)) {
        return "white.png";
    }
    int code = gameState.board[column][row];
    return code >= Empty && code <= BlackKing ? pieces[code] : pieces[Empty];
}

static int SquareLeft(int column) {
    return profile.boardLeft + (column - 1) * profile.squareSize;
}

static int SquareTop(int row) {
    return profile.boardTop + (row - 1) * profile.squareSize;
}

// Loads a square-sized PNG picture and draws it on the square of `target`.
static void DrawSquarePicture(const char* name, SDL_Surface* target, int column, int row) {
    SDL_Surface* picture = LoadPngPicture(name);
    DrawPicture(picture, target, SquareLeft(column), SquareTop(row));
    FreePicture(picture);
}

// Fills the bar from its left edge to `width`. The window already shows the bar up to
// `shown` in the same colour, so only the part beyond it is new to the window.
static void FillBar(Uint32 colour, int width, int shown) {
    SDL_Rect bar = {static_cast<Sint16>(profile.progressBarLeft),
                    static_cast<Sint16>(profile.progressBarTop), static_cast<Uint16>(width),
                    static_cast<Uint16>(profile.progressBarHeight)};
    SDL_FillRect(screen, &bar, colour);
    NoteDrawnArea(bar.x + shown, bar.y, width - shown, bar.h);
}

// The board is composed off screen on a copy of the backdrop while the player watches the
// loading bar grow one step per square; the finished view then replaces the screen at once.
void RedrawBoard() {
    ShowPicture(LoadingPicture);
    PresentScreen();
    DescribeLoading();
    SpeakScreen();
    SDL_Surface* board = LoadPicture("background.png");
    const Uint32 green = SDL_MapRGB(screen->format, 0, 255, 0);
    int drawn = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            DrawSquarePicture(SquarePicture(column, row), board, column, row);
            FillBar(green, (drawn + 1) * profile.progressStep, drawn * profile.progressStep);
            ++drawn;
            PresentScreen();
        }
    }
    DrawSquarePicture("cursor.png", board, gameState.cursorColumn, gameState.cursorRow);
    FillBar(green, 66 * profile.progressStep, drawn * profile.progressStep);
    PresentScreen();
    if (DrawPicture(board, screen, 0, 0) < 0) {
        std::printf("Error: Couldn't load output: %s\n", SDL_GetError());
    }
    PresentScreen();
    FreePicture(board);
    DescribeBoardShown();
}

void DrawSquare(int column, int row) {
    if (!IsOnBoard(column, row)) {
        return;
    }
    DrawSquarePicture(SquarePicture(column, row), screen, column, row);
    PresentScreen();
}

static const char* MarkerPicture(int kind) {
    switch (kind) {
    case CursorMarker:
        return "cursor.png";
    case ComputerFromMarker:
        return "move_from.png";
    case ComputerToMarker:
        return "move_to.png";
    default:
        return "unit.png";
    }
}

void DrawMarker(int column, int row, int kind) {
    if (!IsOnBoard(column, row)) {
        return;
    }
    DrawSquarePicture(MarkerPicture(kind), screen, column, row);
    PresentScreen();
}

// Without a font the text is left out; the eraser still clears the line.
void ShowStatus(const char* message) {
    DescribeStatus(message);
    const SDL_Color white = {255, 255, 255, 0};
    const SDL_Color black = {0, 0, 0, 0};
    SDL_Surface* text =
        font != nullptr ? TTF_RenderUTF8_Shaded(font, message, white, black) : nullptr;
    SDL_Surface* eraser = LoadPngPicture("delete_text.png");
    DrawPicture(eraser, screen, profile.statusLeft, profile.statusTop);
    PresentScreen();
    FreePicture(eraser);
    DrawPicture(text, screen, profile.statusLeft, profile.statusTop);
    PresentScreen();
    FreePicture(text);
}
