// The start-directory fixture and screen comparisons for the SDL tests.
#include "tests/support/game_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <SDL_image.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "rules/board.h"
#include "view/pictures.h"

namespace fs = std::filesystem;

// Splits TOVRIK_EMULATOR at white space, so "emu -L dir" becomes three words, and puts them in
// front of this program's own arguments. A death test's child is started from that combined list.
void StartDeathTestChildrenAfresh() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::istringstream emulator(TOVRIK_EMULATOR);
    std::vector<std::string> command;
    for (std::string word; emulator >> word;) {
        command.push_back(word);
    }
    // With no emulator the argument list is left alone and the child starts as this program
    // directly.
    if (!command.empty()) {
        // The child's command line: the emulator's, then the test program's own.
        const std::vector<std::string> own = testing::internal::GetArgvs();
        // The emulator's words must come first, because the first word of the list is the program
        // that gets executed.
        command.insert(command.end(), own.begin(), own.end());
        testing::internal::SetInjectableArgvs(command);
    }
}

void GameFixture::SetUp() {
    previous = fs::current_path();
    // Process id and object address together keep test programs running side by side out of each
    // other's directories.
    start = fs::temp_directory_path() / ("tovrik-test-" + std::to_string(getpid()) + "-" +
                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
    // Both numbers can recur after a run that never reached TearDown, and the copy below would
    // fail on files already there.
    fs::remove_all(start);
    fs::create_directories(start);
    fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive);
    fs::current_path(start);
    // SDL reads this variable while it starts video, so it has to be set before SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    settings = Settings{SinglePlayer, 0, 1};
    // These globals outlive the fixture object; resetting them keeps one test's board and settings
    // from reaching the next.
    gameState = GameState{};
    NewGame();
}

// Sets the profile to the width from which ApplyDisplayProfile arrives at the wanted one: 320
// leads to 800, and 0 leads to 320. The last assertion checks that it did.
void GameFixture::OpenLayout(int width) {
    profile = DisplayProfile{};
    profile.screenWidth = width == 800 ? 320 : 0;
    ASSERT_EQ(ApplyDisplayProfile(), 1) << DisplayProfileProblem();
    ASSERT_EQ(profile.screenWidth, width);
}

void GameFixture::TearDown() {
    // The font has to be closed while SDL_ttf is still running, hence before TTF_Quit.
    if (font != nullptr) {
        TTF_CloseFont(font);
        font = nullptr;
    }
    screen = nullptr;
    profile = DisplayProfile{};
    TTF_Quit();
    SDL_Quit();
    // Leaves the start directory before deleting it, so the process never stands in a directory
    // that is gone.
    fs::current_path(previous);
    fs::remove_all(start);
}

void PushKeyPress(SDLKey key) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

void QueueKeys(std::initializer_list<SDLKey> keys) {
    for (SDLKey key : keys) {
        PushKeyPress(key);
    }
}

void PlayTitleThenExit(bool tellWindow) {
    // A non-null screen is the sign that the game has opened its window.
    while (screen == nullptr) {
        SDL_Delay(5);
    }
    SDL_Delay(50);
    QueueKeys({SDLK_RETURN});
    while (settings.menuSelection != 1) {
        SDL_Delay(5);
    }
    SDL_Delay(50);
    // The size is read before the exit keys are queued, while the window is still open.
    if (tellWindow) {
        std::printf("window %dx%d\n", screen->w, screen->h);
    }
    QueueKeys({SDLK_UP, SDLK_RETURN});
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, without alpha. The channel
// shifts in the comparisons below rely on this layout. The caller frees the surface.
static SDL_Surface* NewRgbSurface(int width, int height) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x00ff0000, 0x0000ff00,
                                0x000000ff, 0);
}

// The blit converts from the surface's own pixel format, which lets PixelAt read the result. Parts
// of the area outside the surface are clipped and stay black in the copy. The caller frees the
// copy.
SDL_Surface* CopyRegion(SDL_Surface* surface, int x, int y, int width, int height) {
    SDL_Surface* copy = NewRgbSurface(width, height);
    SDL_Rect area = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(width),
                     static_cast<Uint16>(height)};
    SDL_BlitSurface(surface, &area, copy, nullptr);
    return copy;
}

// The first picture that loads sets the size, and later ones are clipped to it. A picture that
// fails to load is recorded as a test failure and skipped; the result is null if none loads. The
// caller frees it.
SDL_Surface* Composed(std::initializer_list<const char*> pictures) {
    SDL_Surface* result = nullptr;
    for (const char* name : pictures) {
        SDL_Surface* picture = LoadPicture(name);
        if (picture == nullptr) {
            ADD_FAILURE() << "can't load " << name;
            continue;
        }
        if (result == nullptr) {
            result = NewRgbSurface(picture->w, picture->h);
        }
        SDL_BlitSurface(picture, nullptr, result, nullptr);
        SDL_FreeSurface(picture);
    }
    return result;
}

static Uint32 PixelAt(SDL_Surface* surface, int x, int y) {
    // The pitch counts bytes, so the row is found before the cast to 32-bit pixels. With a pitch
    // of 40, pixel (2, 1) starts at byte 48.
    const Uint8* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    return reinterpret_cast<const Uint32*>(row)[x];
}

int LargestDifference(SDL_Surface* a, SDL_Surface* b) {
    if (a == nullptr || b == nullptr || a->w != b->w || a->h != b->h) {
        // One more than two channels can differ, so a null or wrongly sized surface fails whatever
        // limit the caller applies.
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            Uint32 pa = PixelAt(a, x, y);
            Uint32 pb = PixelAt(b, x, y);
            for (int shift : {0, 8, 16}) {
                // The channels become signed before the subtraction, since an unsigned one would
                // wrap. For 0x102030 and 0x102838 the differences are 8, 8 and 0, so the result is
                // 8.
                int d = std::abs(static_cast<int>((pa >> shift) & 0xff) -
                                 static_cast<int>((pb >> shift) & 0xff));
                largest = d > largest ? d : largest;
            }
        }
    }
    return largest;
}

testing::AssertionResult SurfaceShows(SDL_Surface* surface,
                                      std::initializer_list<const char*> pictures, int x, int y) {
    SDL_Surface* expected = Composed(pictures);
    if (expected == nullptr) {
        return testing::AssertionFailure() << "no picture";
    }
    SDL_Surface* shown = CopyRegion(surface, x, y, expected->w, expected->h);
    const int difference = LargestDifference(expected, shown);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(shown);
    // 16 bits per pixel keep 5 or 6 bits per channel; blending on the way adds a little more.
    if (difference <= 16) {
        return testing::AssertionSuccess();
    }
    std::string names;
    for (const char* name : pictures) {
        names += std::string(name) + " ";
    }
    return testing::AssertionFailure() << "area at (" << x << ", " << y << ") is not " << names
                                       << "(channel difference " << difference << ")";
}

testing::AssertionResult ScreenShows(std::initializer_list<const char*> pictures, int x, int y) {
    return SurfaceShows(screen, pictures, x, y);
}

testing::AssertionResult ArrowAt(SDL_Surface* with, SDL_Surface* without, Position at) {
    SDL_Surface* arrow = LoadPicture("arrow.png");
    if (arrow == nullptr || with == nullptr || without == nullptr) {
        return testing::AssertionFailure() << "no arrow or no screen";
    }
    SDL_Surface* expected = CopyRegion(without, at.x, at.y, arrow->w, arrow->h);
    // The arrow is blended onto a copy, which leaves `without` unchanged for the plain copy taken
    // below.
    SDL_BlitSurface(arrow, nullptr, expected, nullptr);
    SDL_Surface* shown = CopyRegion(with, at.x, at.y, arrow->w, arrow->h);
    const int difference = LargestDifference(expected, shown);
    // Without an arrow drawn there, the two areas would be equal only for an invisible arrow.
    SDL_Surface* plain = CopyRegion(without, at.x, at.y, arrow->w, arrow->h);
    const int contrast = LargestDifference(plain, shown);
    SDL_FreeSurface(arrow);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(shown);
    SDL_FreeSurface(plain);
    // Both conditions are needed: the area must match the arrow drawn over the old content and
    // also differ clearly from that content alone. A difference of 3 with a contrast of 200
    // passes; a contrast of 0 fails even when the difference is small.
    if (difference <= 16 && contrast > 40) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "no arrow at (" << at.x << ", " << at.y << "): difference " << difference
           << ", contrast " << contrast;
}

testing::AssertionResult AreaIs(int x, int y, int width, int height, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* shown = CopyRegion(screen, x, y, width, height);
    SDL_Surface* expected = NewRgbSurface(width, height);
    SDL_FillRect(expected, nullptr, SDL_MapRGB(expected->format, r, g, b));
    const int difference = LargestDifference(expected, shown);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(shown);
    // The limit is tighter than the 16 used for pictures, because a plain colour has only the
    // 16-bit rounding to allow for and no blending.
    if (difference <= 8) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "area at (" << x << ", " << y << ") " << width << "x"
                                       << height << " differs by " << difference;
}

int BrightPixels(int x, int y, int width, int height) {
    SDL_Surface* shown = CopyRegion(screen, x, y, width, height);
    int bright = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            Uint32 p = PixelAt(shown, column, row);
            // The comparison adds 1 or 0. White text counts, while pure yellow does not because
            // its blue is 0; a channel of exactly 200 is not bright enough.
            bright += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200;
        }
    }
    SDL_FreeSurface(shown);
    return bright;
}
