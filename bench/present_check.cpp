// Checks in a real window that every moment the game presents reaches the screen at once:
// after each present the window's pixels, read back from the X server, must equal the game's
// screen surface. A present sends the window only the areas drawn since the last one, so this
// also shows that nothing drawn is left out. It also counts the presents of each drawing
// operation, which must stay what the game has always shown (67 for a full redraw, one per
// square or marker, two per message).
//
// It goes through the board view's operations and commands, the game menu and the settings
// screen with full screen switched on and off again, and a window that was covered by another
// one. A window that is not at the screen's size (full screen scaled to the display) must show
// what a present of the whole screen shows.
//
// The game's calls to SDL_Flip, SDL_UpdateRect and SDL_UpdateRects, and on sdl12-compat SDL 2's
// SDL_UpdateWindowSurfaceRects (this program exports its own, where the game looks first),
// land in this program's versions below, which call the library's own and then compare.
// Under a driver without a window (dummy) only the counts are checked. Exit status 0 when
// everything holds.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "view/board_view.h"

namespace fs = std::filesystem;

namespace {

int presents = 0;
int shownAtOnce = 0;
int nesting = 0;
Display* xDisplay = nullptr;
Window xWindow = 0;

int RealFlip(SDL_Surface* surface);

// A window that cannot be read back counts as not showing the screen.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The window's pixels, or null when they cannot be read.
XImage* ReadWindow(int width, int height) {
    XSync(xDisplay, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    XImage* image = XGetImage(xDisplay, xWindow, 0, 0, width, height, AllPlanes, ZPixmap);
    XSync(xDisplay, False);
    XSetErrorHandler(previous);
    return image;
}

// A window of another size than the screen shows it scaled: it must show what a present of
// the whole screen shows there.
bool ScaledWindowShowsScreen(int width, int height) {
    XImage* shown = ReadWindow(width, height);
    // SDL may present through the functions counted here: this present is not the game's.
    ++nesting;
    RealFlip(screen);
    --nesting;
    XImage* whole = ReadWindow(width, height);
    bool same = shown != nullptr && whole != nullptr;
    for (int y = 0; y < height && same; ++y) {
        for (int x = 0; x < width && same; ++x) {
            same = XGetPixel(shown, x, y) == XGetPixel(whole, x, y);
        }
    }
    for (XImage* image : {shown, whole}) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
    }
    return same;
}

// Whether the window shows what the screen surface holds (within the loss of 16-bit colour).
bool WindowShowsScreen() {
    XWindowAttributes window;
    if (!XGetWindowAttributes(xDisplay, xWindow, &window)) {
        return false;
    }
    if (window.width != screen->w || window.height != screen->h) {
        return ScaledWindowShowsScreen(window.width, window.height);
    }
    XImage* image = ReadWindow(screen->w, screen->h);
    if (image == nullptr) {
        return false;
    }
    bool same = true;
    SDL_LockSurface(screen);
    for (int y = 0; y < screen->h && same; ++y) {
        const Uint16* row = reinterpret_cast<const Uint16*>(
            static_cast<const Uint8*>(screen->pixels) + y * screen->pitch);
        for (int x = 0; x < screen->w; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(row[x], screen->format, &r, &g, &b);
            const unsigned long shown = XGetPixel(image, x, y);
            const int sr = (shown >> 16) & 0xff, sg = (shown >> 8) & 0xff, sb = shown & 0xff;
            if (std::abs(sr - r) > 8 || std::abs(sg - g) > 8 || std::abs(sb - b) > 8) {
                same = false;
                break;
            }
        }
    }
    SDL_UnlockSurface(screen);
    XDestroyImage(image);
    return same;
}

void Presented() {
    ++presents;
    if (xDisplay == nullptr || WindowShowsScreen()) {
        ++shownAtOnce;
    }
}

template <typename Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int RealFlip(SDL_Surface* surface) {
    static auto real = Real<int (*)(SDL_Surface*)>("SDL_Flip");
    return real(surface);
}

} // namespace

// SDL may implement one of these with another; only the outermost call is a present.
extern "C" int SDL_Flip(SDL_Surface* surface) {
    ++nesting;
    const int result = RealFlip(surface);
    if (--nesting == 0) {
        Presented();
    }
    return result;
}

extern "C" void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    static auto real =
        Real<void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    ++nesting;
    real(surface, x, y, w, h);
    if (--nesting == 0) {
        Presented();
    }
}

extern "C" void SDL_UpdateRects(SDL_Surface* surface, int count, SDL_Rect* rects) {
    static auto real = Real<void (*)(SDL_Surface*, int, SDL_Rect*)>("SDL_UpdateRects");
    ++nesting;
    real(surface, count, rects);
    if (--nesting == 0) {
        Presented();
    }
}

// SDL 2's, which sdl12-compat loaded for itself.
struct Sdl2Rect {
    int x, y, w, h;
};
extern "C" int SDL_UpdateWindowSurfaceRects(void* window, const Sdl2Rect* rects, int count) {
    using Update = int (*)(void*, const Sdl2Rect*, int);
    static auto real = reinterpret_cast<Update>(
        dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "SDL_UpdateWindowSurfaceRects"));
    ++nesting;
    const int result = real(window, rects, count);
    if (--nesting == 0) {
        Presented();
    }
    return result;
}

namespace {

int failures = 0;

void PressKey(SDLKey key) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// The keys of a scripted stretch of play: when a keyboard reader finds SDL's queue empty, the
// next batch arrives; once a batch has been read to its end, one empty answer lets the reader
// finish.
std::vector<std::vector<SDLKey>> script;
bool batchJustEnded = false;

} // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
    static auto real = Real<int (*)(SDL_Event*)>("SDL_PollEvent");
    if (real(event)) {
        return 1;
    }
    if (batchJustEnded || script.empty()) {
        batchJustEnded = false;
        return 0;
    }
    for (SDLKey key : script.front()) {
        PressKey(key);
    }
    script.erase(script.begin());
    batchJustEnded = true;
    return real(event);
}

namespace {

// Runs one operation and reports its presents; afterwards the window must show the screen.
// An `expected` count below zero is not known beforehand (the window system may ask for
// presents of its own, or the library may answer it without the game); there must be some.
template <typename Operation> void Check(const char* name, int expected, Operation operation) {
    presents = 0;
    shownAtOnce = 0;
    operation();
    const bool counted = expected < 0 ? presents > 0 : presents == expected;
    const bool shownAfter = xDisplay == nullptr || WindowShowsScreen();
    const bool ok = counted && shownAtOnce == presents && shownAfter;
    std::fprintf(stderr, "%-3dx%-3d %-16s %2d presents (expected %2d), %2d on screen at once%s%s\n",
                 profile.screenWidth, profile.screenHeight, name, presents, expected, shownAtOnce,
                 shownAfter ? "" : ", not on screen afterwards", ok ? "" : "  <-- FAILED");
    failures += ok ? 0 : 1;
}

// Whether a window manager runs on the display. Without one, sdl12-compat's full screen
// leaves the window at its size while SDL 2 draws for the size of the display.
// A window manager names a window of its own on the root window, and on that window itself;
// one that has ended may leave the name on the root window.
Window SupportingWindow(Window on, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    const int read = XGetWindowProperty(xDisplay, on, check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &left, &data);
    XSync(xDisplay, False);
    XSetErrorHandler(previous);
    Window named = None;
    if (read == Success && data != nullptr && count == 1 && format == 32) {
        named = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

bool WindowManagerRuns() {
    const Atom check = XInternAtom(xDisplay, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    const Window own = SupportingWindow(DefaultRootWindow(xDisplay), check);
    return own != None && SupportingWindow(own, check) == own;
}

// Puts another window over the game's and takes it away again, so that the game's window
// asks to be shown again. The uncovered window then shows what the other window left there
// until the screen is presented again, unless the X server kept the window's picture (then it
// says so). Without a window the request is queued as the window system would queue it.
void CoverAndUncoverWindow() {
    if (xDisplay == nullptr) {
        SDL_Event expose = {};
        expose.type = SDL_VIDEOEXPOSE;
        SDL_PushEvent(&expose);
        return;
    }
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff00ff;
    const Window cover = XCreateWindow(xDisplay, DefaultRootWindow(xDisplay), 0, 0, screen->w,
                                       screen->h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(xDisplay, cover);
    XSync(xDisplay, False);
    SDL_Delay(50);
    XDestroyWindow(xDisplay, cover);
    XSync(xDisplay, False);
    SDL_Delay(50);
    if (WindowShowsScreen()) {
        std::fprintf(stderr, "(the X server kept the picture of the uncovered window)\n");
    }
}

// Takes in what the window system still has to say about the window that was just opened,
// moved or given its size (requests to be shown again, a change of size, focus) before any
// operation is counted: a keyboard reader answers a request to be shown again with a present
// of its own, which would be counted as one of the command it reads.
void SettleWindow() {
    if (xDisplay != nullptr) {
        XSync(xDisplay, False);
    }
    Uint32 quietSince = SDL_GetTicks();
    while (SDL_GetTicks() - quietSince < 300) {
        SDL_Event event;
        if (SDL_PollEvent(&event)) {
            quietSince = SDL_GetTicks();
        } else {
            SDL_Delay(10);
        }
    }
}

void CheckLayout() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) {
        xDisplay = info.info.x11.display;
        xWindow = info.info.x11.window;
        // The window keeps its corner when the layout grows; a window reaching past the edge
        // of the display could not be read back whole.
        XMoveWindow(xDisplay, xWindow, 0, 0);
        XSync(xDisplay, False);
    }
    SettleWindow();
    settings = Settings{MultiPlayer, 0, 1};
    gameState = GameState{};
    NewGame();
    Check("RedrawBoard", 67, [] { RedrawBoard(); });
    Check("DrawSquare", 1, [] { DrawSquare(2, 1); });
    Check("DrawMarker", 1, [] { DrawMarker(2, 1, SelectionMarker); });
    Check("ShowStatus", 2, [] { ShowStatus("This unit belongs to your enemy!"); });
    Check("cursor command", 2, [] {
        PressKey(SDLK_RIGHT);
        WhiteTurnStep();
    });
    gameState.cursorColumn = 2;
    gameState.cursorRow = 3;
    Check("choose command", 3, [] {
        PressKey(SDLK_SPACE);
        WhiteTurnStep();
    });
    gameState.cursorColumn = 1;
    gameState.cursorRow = 4;
    Check("move command", 7, [] {
        PressKey(SDLK_RETURN);
        WhiteTurnStep();
    });
    // The reader answers the request with the whole screen (classic SDL 1.2 answers it
    // itself, from what was last presented), then the cursor moves.
    Check("uncovered window", -1, [] {
        CoverAndUncoverWindow();
        PressKey(SDLK_LEFT);
        WhiteTurnStep();
    });
    // Escape opens the game menu, four times down is Config; on the settings screen twice
    // down is Fullscreen, switched on and off again; down to Exit, and in the game menu four
    // times up and Return to Game, which redraws the board. Without a window manager full
    // screen is left out.
    const bool fullScreen = xDisplay != nullptr && WindowManagerRuns();
    if (xDisplay != nullptr && !fullScreen) {
        std::fprintf(stderr, "no window manager runs: full screen is not switched\n");
    }
    script = {{SDLK_ESCAPE},
              {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN},
              {SDLK_RETURN},
              {SDLK_DOWN, SDLK_DOWN}};
    if (fullScreen) {
        script.insert(script.end(), {{SDLK_RETURN}, {SDLK_RETURN}});
    }
    script.insert(
        script.end(),
        {{SDLK_DOWN}, {SDLK_RETURN}, {SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP}, {SDLK_RETURN}});
    Check("menus", -1, [] { WhiteTurnStep(); });
    if (settings.fullscreen != 0 || !script.empty()) {
        std::fprintf(stderr, "the menus did not end in a window, back in play\n");
        ++failures;
    }
}

} // namespace

int main() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((driver == nullptr || driver[0] == '\0') && std::getenv("DISPLAY") == nullptr) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    UseVideoDefaults();
    const fs::path start = fs::temp_directory_path() / ("tovrik-check-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(start, error);
    fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive, error);
    if (error || chdir(start.c_str()) != 0) {
        std::fprintf(stderr, "present_check: couldn't make a start directory\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "present_check: couldn't start SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    for (int layout = 0; layout < 2; ++layout) {
        if ((layout == 1 && chdir(start.c_str()) != 0) || ApplyDisplayProfile() != 1) {
            std::fprintf(stderr, "present_check: %s\n", DisplayProfileProblem());
            return 1;
        }
        CheckLayout();
    }
    TTF_Quit();
    SDL_Quit();
    fs::remove_all(start, error);
    std::fprintf(stderr, "%s\n",
                 failures == 0 ? "every present reached the screen at once"
                               : "some presents did not reach the screen");
    return failures == 0 ? 0 : 1;
}
