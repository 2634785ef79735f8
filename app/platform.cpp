// What differs between the desktop game and the same game in a browser tab.
//
// The game is built from the same sources for both; each function here has one body for the
// desktop, where SDL runs on X11 or Wayland, and one for the browser, where Emscripten's SDL
// draws on a canvas and the page (web/) does what a window manager does on the desktop.
// Nothing else in the game knows which of the two it runs on.
#include "app/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_image.h>

#include "app/startup.h"

#ifdef __EMSCRIPTEN__

#include <SDL_mixer.h>
#include <emscripten.h>

#include "app/display_profile.h"
#include "menus/settings_screen.h"

// The page's own functions (web/page_library.js, web/storage_library.js).
extern "C" int tovrik_page_full_screen();
extern "C" void tovrik_page_await_event();
extern "C" int tovrik_page_wanted_width();
extern "C" void tovrik_page_screen_replaced();
extern "C" int tovrik_page_await_pictures(const char* name);

// The page has one canvas: SDL's video system always starts on it. The game yields to the
// browser once first: the runtime's start and the game's start up to the title are then two
// tasks, neither of which keeps a slow phone's page from answering for long.
void StartVideoSystem() {
    emscripten_sleep(0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        char what[300];
        std::snprintf(what, sizeof what, "couldn't start the video system: %s", SDL_GetError());
        AbortGame(what);
    }
}

// SDL_mixer is part of the program. The browser shows the canvas only when the game yields,
// and making the page's audio context takes longer than anything else at start-up: the game
// yields for one frame first, so that the title the caller has presented is seen at once.
OpenAudioFunction FindOpenAudio(const char* /*library*/, const char** /*why*/) {
    emscripten_sleep(20);
    return &Mix_OpenAudio;
}

// Emscripten's SDL_image decodes a file by its name only, whatever its format: the PNG
// signature is checked first, so that a file that is no PNG gives no picture, as on the
// desktop. The page brings each layout's pictures in a pack of their own, the other layout's
// after the first picture: a picture of a pack still on its way is waited for.
SDL_Surface* ReadPngFile(const char* name) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr && tovrik_page_await_pictures(name) != 0) {
        file = std::fopen(name, "rb");
    }
    if (file == nullptr) {
        return nullptr;
    }
    unsigned char start[8] = {};
    const bool png = std::fread(start, 1, sizeof start, file) == sizeof start &&
                     std::memcmp(start, signature, sizeof signature) == 0;
    std::fclose(file);
    return png ? IMG_Load(name) : nullptr;
}

// The screen is the page's canvas: what is drawn on it is on the page, and the browser shows
// the canvas when the game next yields.
void ShowScreenAreas(SDL_Surface* screen, SDL_Rect* areas, int count) {
    SDL_UpdateRects(screen, count, areas);
}

// The page gets its events only while the game yields: the game sleeps until the page has
// an event for it (a key, a change of size or of full screen, the tab shown or hidden, a
// layout link), with no timer, so that a page waiting for a key costs nothing.
//
// A layout link of the page switches the resolution as the settings screen's Resolution item
// does, with its line on standard output, wherever the game waits; the new screen is told to
// the keyboard readers as a change of size, on which the title, the board and the menus draw
// themselves again in the new layout.
void AwaitEvent() {
    tovrik_page_await_event();
    const int wanted = tovrik_page_wanted_width();
    if (wanted != 0 && wanted != profile.screenWidth) {
        SwitchResolution();
        tovrik_page_screen_replaced();
    }
}

int ShowsFullScreen(int /*setting*/) {
    return tovrik_page_full_screen();
}

#else

#include <dlfcn.h>
#include <poll.h>

#include <SDL_syswm.h>

// The video drivers that put a window on a player's desktop, in the order they are tried:
// X, then Wayland where a Wayland session says so (asked without one, its library only
// complains on standard error). Left to itself SDL falls back to drivers that show nothing
// anybody can see (dummy, offscreen), that draw the game as coloured text over the terminal
// and its standard output (caca, aalib), or that take over the console (fbcon, directfb,
// kmsdrm). The game starts on one of those only when the player names it in SDL_VIDEODRIVER.
static const struct {
    const char* driver;
    const char* session; // the variable that must be set for the driver to be tried, or null
} windowDrivers[] = {{"x11", nullptr}, {"wayland", "WAYLAND_DISPLAY"}};

// Whether SDL's video system started, and on the driver named (any driver for null). The
// result of SDL_Init alone does not tell: after one failed start sdl12-compat reports success
// for the next one without starting anything.
static bool StartedOn(const char* driver) {
    char name[64] = "";
    return SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
           SDL_VideoDriverName(name, sizeof name) != nullptr &&
           (driver == nullptr || std::strcmp(name, driver) == 0);
}

void StartVideoSystem() {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested != nullptr && requested[0] != '\0') {
        if (!StartedOn(nullptr)) {
            char what[400];
            std::snprintf(what, sizeof what, "couldn't start the video system \"%.40s\": %s",
                          requested, SDL_GetError());
            AbortGame(what);
        }
        return;
    }
    char reason[300] = "";
    for (const auto& window : windowDrivers) {
        if (window.session != nullptr && std::getenv(window.session) == nullptr) {
            continue;
        }
        setenv("SDL_VIDEODRIVER", window.driver, 1);
        if (StartedOn(window.driver)) {
            unsetenv("SDL_VIDEODRIVER");
            return;
        }
        if (reason[0] == '\0') {
            std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("SDL_VIDEODRIVER");
    }
    const char* display = std::getenv("DISPLAY");
    char what[500];
    if (display == nullptr || display[0] == '\0') {
        std::snprintf(what, sizeof what, "no display to show the window (DISPLAY is not set): %s",
                      reason);
    } else {
        std::snprintf(what, sizeof what, "no display to show the window (DISPLAY is %.100s): %s",
                      display, reason);
    }
    AbortGame(what);
}

// SDL_mixer is loaded, not linked: its library brings dozens of others along (decoders,
// synthesizers, sound servers), and loading them before the title would delay the first
// frame. The library stays loaded for the rest of the run.
OpenAudioFunction FindOpenAudio(const char* library, const char** why) {
    void* mixer = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    auto openAudio = mixer == nullptr
                         ? nullptr
                         : reinterpret_cast<OpenAudioFunction>(dlsym(mixer, "Mix_OpenAudio"));
    if (openAudio == nullptr) {
        *why = dlerror();
        if (*why == nullptr) {
            *why = "SDL_mixer could not be loaded";
        }
    }
    return openAudio;
}

SDL_Surface* ReadPngFile(const char* name) {
    SDL_RWops* stream = SDL_RWFromFile(name, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    SDL_Surface* picture = IMG_LoadPNG_RW(stream);
    SDL_RWclose(stream);
    return picture;
}

// sdl12-compat runs SDL 1.2's screen in a window of SDL 2. Its SDL_UpdateRects shows nothing
// at once: it copies the areas into its own copy of the screen and presents later, at an event
// pump a display frame after the last present, and then the whole window. Only an update of
// the whole screen is shown at once. So where the window is drawn by SDL 2's software renderer
// at the screen's own size (a window, not scaled to full screen), the areas are converted into
// the window's surface, which is what that renderer draws into, and sent to the display from
// there, as SDL 2 does for a window's surface. The window then shows the screen; sdl12-compat's
// copy catches up at the next whole-screen present, which also is what it draws when the
// window asks to be shown again. SDL 2 is already in the process, loaded by sdl12-compat, and
// its functions are looked up by name; none of them shares a name with an SDL 1.2 function.
namespace sdl2 {

struct Rect {
    int x, y, w, h;
};
struct PixelFormat {
    Uint32 format;
    void* palette;
    Uint8 bitsPerPixel;
    Uint8 bytesPerPixel;
};
struct Surface {
    Uint32 flags;
    PixelFormat* format;
    int w, h;
    int pitch;
    void* pixels;
};
struct RendererInfo {
    const char* name;
    Uint32 flags;
    Uint32 textureFormatCount;
    Uint32 textureFormats[16];
    int maxTextureWidth;
    int maxTextureHeight;
};

struct Functions {
    void* (*getWindow)();
    void* (*getRenderer)(void* window);
    int (*getRendererInfo)(void* renderer, RendererInfo* info);
    Surface* (*getWindowSurface)(void* window);
    Uint32 (*masksToPixelFormat)(int bits, Uint32 red, Uint32 green, Uint32 blue, Uint32 alpha);
    int (*convertPixels)(int width, int height, Uint32 fromFormat, const void* from, int fromPitch,
                         Uint32 toFormat, void* to, int toPitch);
    int (*updateWindowSurfaceRects)(void* window, const Rect* rects, int count);
};

// A function of the process's global scope, or else of `library`. sdl12-compat loads SDL 2
// for itself alone, so its functions are found in its library.
template <typename Function> void Find(Function& function, void* library, const char* name) {
    void* found = dlsym(RTLD_DEFAULT, name);
    if (found == nullptr && library != nullptr) {
        found = dlsym(library, name);
    }
    function = reinterpret_cast<Function>(found);
}

// SDL 2's functions when the game runs on sdl12-compat, null otherwise (classic SDL 1.2).
const Functions* Find() {
    static Functions functions;
    static bool looked = false;
    if (!looked) {
        looked = true;
        Find(functions.getWindow, nullptr, "SDL12COMPAT_GetWindow");
        // The library sdl12-compat loaded, if it did; nothing is loaded here.
        void* library = functions.getWindow != nullptr
                            ? dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)
                            : nullptr;
        Find(functions.getRenderer, library, "SDL_GetRenderer");
        Find(functions.getRendererInfo, library, "SDL_GetRendererInfo");
        Find(functions.getWindowSurface, library, "SDL_GetWindowSurface");
        Find(functions.masksToPixelFormat, library, "SDL_MasksToPixelFormatEnum");
        Find(functions.convertPixels, library, "SDL_ConvertPixels");
        Find(functions.updateWindowSurfaceRects, library, "SDL_UpdateWindowSurfaceRects");
    }
    const Functions& f = functions;
    const bool all = f.getWindow && f.getRenderer && f.getRendererInfo && f.getWindowSurface &&
                     f.masksToPixelFormat && f.convertPixels && f.updateWindowSurfaceRects;
    return all ? &functions : nullptr;
}

// Sends the areas through the window's surface; false when the window is not drawn that way.
bool ShowAreas(const Functions& sdl, SDL_Surface* screen, const SDL_Rect* areas, int count) {
    void* window = sdl.getWindow();
    void* renderer = window != nullptr ? sdl.getRenderer(window) : nullptr;
    RendererInfo info = {};
    if (renderer == nullptr || sdl.getRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
        std::strcmp(info.name, "software") != 0) {
        return false;
    }
    Surface* surface = sdl.getWindowSurface(window);
    const SDL_PixelFormat* format = screen->format;
    const Uint32 screenFormat = sdl.masksToPixelFormat(format->BitsPerPixel, format->Rmask,
                                                       format->Gmask, format->Bmask, format->Amask);
    if (surface == nullptr || surface->w != screen->w || surface->h != screen->h ||
        surface->pixels == nullptr || screenFormat == 0) {
        return false;
    }
    Rect sent[8];
    if (count > static_cast<int>(sizeof sent / sizeof sent[0])) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& area = areas[i];
        const Uint8* from = static_cast<const Uint8*>(screen->pixels) + area.y * screen->pitch +
                            area.x * format->BytesPerPixel;
        Uint8* to = static_cast<Uint8*>(surface->pixels) + area.y * surface->pitch +
                    area.x * surface->format->bytesPerPixel;
        if (sdl.convertPixels(area.w, area.h, screenFormat, from, screen->pitch,
                              surface->format->format, to, surface->pitch) != 0) {
            return false;
        }
        sent[i] = {area.x, area.y, area.w, area.h};
    }
    return sdl.updateWindowSurfaceRects(window, sent, count) == 0;
}

} // namespace sdl2

void ShowScreenAreas(SDL_Surface* screen, SDL_Rect* areas, int count) {
    const sdl2::Functions* sdl = sdl2::Find();
    if (sdl == nullptr) {
        // SDL 1.2 itself shows the areas at once.
        SDL_UpdateRects(screen, count, areas);
    } else if (!sdl2::ShowAreas(*sdl, screen, areas, count)) {
        SDL_Flip(screen);
    }
}

// The descriptor of the X display connection that brings the key presses, or -1 when the
// window is not on an X display.
static int DisplayConnection() {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        return ConnectionNumber(info.info.x11.display);
    }
#endif
    return -1;
}

// On an X display the wait ends when the connection has data; it is capped at a tenth of a
// second for events that come from elsewhere. Waking a hundred times a second instead would
// cost about one percent of a core doing nothing. Without an X display it sleeps 10 ms
// between polls.
void AwaitEvent() {
    const int connection = DisplayConnection();
    if (connection >= 0) {
        pollfd display = {connection, POLLIN, 0};
        poll(&display, 1, 100);
    } else {
        SDL_Delay(10);
    }
}

// On the desktop only the game's own switch changes full screen.
int ShowsFullScreen(int setting) {
    return setting;
}

#endif
