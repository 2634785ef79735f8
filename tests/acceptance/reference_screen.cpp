// The acceptance suite's reference: what the game's window should show, drawn from the game's
// own pictures, font and layout numbers.
//
// The suite itself reads the real window through the X server; this program only answers two
// questions for it, so that the suite needs nothing but Python's standard library:
//   reference_screen layouts
//       prints both screen layouts as JSON (every position the game draws at).
//   reference_screen draw PICTURE_DIRECTORY FONT_SIZE WIDTH HEIGHT [KIND VALUE X Y]...
//       draws, in order, each picture (KIND "picture", VALUE a file of the picture directory) or
//       status text (KIND "text", VALUE the message, rendered as the status line renders it)
//       with its top-left corner at (X, Y) of a WIDTH x HEIGHT black 16-bit surface, as the
//       game draws on its 16-bit screen, and writes the result to standard output as a binary
//       PPM picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include "app/layout.h"

namespace {

void PrintPositions(const char* name, const Position* positions, int count, bool last = false) {
    std::printf("    \"%s\": [null", name);
    for (int i = 1; i < count; ++i) {
        std::printf(", [%d, %d]", positions[i].x, positions[i].y);
    }
    std::printf("]%s\n", last ? "" : ",");
}

void PrintLayout(const DisplayProfile& p, bool last) {
    std::printf("  \"%dx%d\": {\n", p.screenWidth, p.screenHeight);
    std::printf("    \"pictureDirectory\": \"%s\",\n", p.pictureDirectory);
    const std::pair<const char*, int> numbers[] = {
        {"screenWidth", p.screenWidth},       {"screenHeight", p.screenHeight},
        {"videoDepth", p.videoDepth},         {"fontPointSize", p.fontPointSize},
        {"boardLeft", p.boardLeft},           {"boardTop", p.boardTop},
        {"squareSize", p.squareSize},         {"statusLeft", p.statusLeft},
        {"statusTop", p.statusTop},           {"statusWidth", p.statusWidth},
        {"statusHeight", p.statusHeight},     {"progressBarLeft", p.progressBarLeft},
        {"progressBarTop", p.progressBarTop}, {"progressBarHeight", p.progressBarHeight},
        {"progressStep", p.progressStep},
    };
    for (const auto& [name, value] : numbers) {
        std::printf("    \"%s\": %d,\n", name, value);
    }
    PrintPositions("menuArrowPos", p.menuArrowPos, 7);
    PrintPositions("settingsArrowPos", p.settingsArrowPos, 5);
    PrintPositions("settingsLabelPos", p.settingsLabelPos, 5);
    PrintPositions("settingsValuePos", p.settingsValuePos, 4, true);
    std::printf("  }%s\n", last ? "" : ",");
}

int PrintLayouts() {
    std::printf("{\n");
    PrintLayout(smallProfile, false);
    PrintLayout(largeProfile, true);
    std::printf("}\n");
    return 0;
}

// The status line's text: white on black, shaded, as the game renders it.
SDL_Surface* RenderText(const std::string& directory, int pointSize, const char* message) {
    TTF_Font* font = TTF_OpenFont((directory + "/font.ttf").c_str(), pointSize);
    if (font == nullptr) {
        std::fprintf(stderr, "reference_screen: can't open %s/font.ttf: %s\n", directory.c_str(),
                     TTF_GetError());
        return nullptr;
    }
    const SDL_Color white = {255, 255, 255, 0};
    const SDL_Color black = {0, 0, 0, 0};
    SDL_Surface* text = TTF_RenderUTF8_Shaded(font, message, white, black);
    TTF_CloseFont(font);
    return text;
}

void WritePpm(SDL_Surface* screen) {
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, 32, 0x00ff0000,
                                            0x0000ff00, 0x000000ff, 0);
    SDL_BlitSurface(screen, nullptr, rgb, nullptr);
    std::printf("P6\n%d %d\n255\n", rgb->w, rgb->h);
    for (int y = 0; y < rgb->h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(rgb->pixels) +
                                                            y * rgb->pitch);
        for (int x = 0; x < rgb->w; ++x) {
            const unsigned char pixel[3] = {static_cast<unsigned char>(row[x] >> 16),
                                            static_cast<unsigned char>(row[x] >> 8),
                                            static_cast<unsigned char>(row[x])};
            std::fwrite(pixel, 1, 3, stdout);
        }
    }
    SDL_FreeSurface(rgb);
}

int Draw(int argc, char** argv) {
    if (argc < 6 || (argc - 6) % 4 != 0) {
        std::fprintf(stderr, "reference_screen: draw takes PICTURE_DIRECTORY FONT_SIZE WIDTH "
                             "HEIGHT and then groups of KIND VALUE X Y\n");
        return 2;
    }
    const std::string directory = argv[2];
    const int pointSize = std::atoi(argv[3]);
    // The game's screen: 16 bits per pixel, five bits of red and blue, six of green.
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, std::atoi(argv[4]),
                                               std::atoi(argv[5]), 16, 0xf800, 0x07e0, 0x001f, 0);
    if (screen == nullptr || TTF_Init() != 0) {
        std::fprintf(stderr, "reference_screen: %s\n", SDL_GetError());
        return 1;
    }
    for (int i = 6; i < argc; i += 4) {
        const std::string kind = argv[i];
        SDL_Surface* item = nullptr;
        if (kind == "picture") {
            item = IMG_Load((directory + "/" + argv[i + 1]).c_str());
        } else if (kind == "text") {
            item = RenderText(directory, pointSize, argv[i + 1]);
        }
        if (item == nullptr) {
            std::fprintf(stderr, "reference_screen: can't draw %s \"%s\": %s\n", kind.c_str(),
                         argv[i + 1], SDL_GetError());
            return 1;
        }
        SDL_Rect where = {static_cast<Sint16>(std::atoi(argv[i + 2])),
                          static_cast<Sint16>(std::atoi(argv[i + 3])), 0, 0};
        SDL_BlitSurface(item, nullptr, screen, &where);
        SDL_FreeSurface(item);
    }
    WritePpm(screen);
    SDL_FreeSurface(screen);
    TTF_Quit();
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "layouts") == 0) {
        return PrintLayouts();
    }
    if (argc >= 2 && std::strcmp(argv[1], "draw") == 0) {
        return Draw(argc, argv);
    }
    std::fprintf(stderr, "usage: reference_screen layouts | reference_screen draw ...\n");
    return 2;
}
