// Switching between the two screen layouts.
//
// A switch either succeeds whole or leaves the game as it was: the font is opened before the
// video mode is changed, and a video mode that cannot be opened is followed by reopening the
// previous one, so the game never draws with a null surface or font. When even the way back
// fails (the previous video mode or picture directory is gone), the caller is told that the
// game cannot go on.
#include "app/display_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/settings.h"

DisplayProfile profile;
SDL_Surface* screen;
TTF_Font* font;

static char problem[512];

const char* DisplayProfileProblem() {
    return problem;
}

// Back from a picture directory to the start directory, which holds "img/".
static const char* const startFromPictures = "../../";

static SDL_Surface* OpenVideoMode(const DisplayProfile& layout, int fullscreen) {
    Uint32 flags = fullscreen ? SDL_FULLSCREEN : 0;
    return SDL_SetVideoMode(layout.screenWidth, layout.screenHeight, layout.videoDepth, flags);
}

// Whether a profile has been applied. Before the first switch start-up may have set the width
// alone, to ask for the large layout first; there is nothing to go back to then.
static bool ProfileActive() {
    return profile.pictureDirectory != nullptr;
}

// Adds to the text of what failed.
static void AddProblem(const char* format, const char* name) {
    const size_t used = std::strlen(problem);
    std::snprintf(problem + used, sizeof problem - used, format, name);
}

// Leaves the start directory for the picture directory of the profile that stays active.
// Returns 0 when it cannot be entered again.
static int ReturnToActivePictures() {
    if (ProfileActive() && chdir(profile.pictureDirectory) != 0) {
        AddProblem("; couldn't go back to \"%s\"", profile.pictureDirectory);
        return 0;
    }
    return 1;
}

// From the picture directory of the refused profile back to that of the active one.
static int LeaveRefusedPictures(const DisplayProfile& refused) {
    if (chdir(startFromPictures) != 0) {
        AddProblem("; couldn't leave \"%s\"", refused.pictureDirectory);
        return 0;
    }
    return ReturnToActivePictures();
}

int ApplyDisplayProfile() {
    const DisplayProfile& next = profile.screenWidth == 320 ? largeProfile : smallProfile;
    problem[0] = '\0';

    if (chdir(next.pictureDirectory) != 0) {
        std::snprintf(problem, sizeof problem, "couldn't enter the picture directory \"%s\": %s",
                      next.pictureDirectory, std::strerror(errno));
        return ReturnToActivePictures() ? 0 : -1;
    }
    TTF_Font* nextFont = TTF_OpenFont("font.ttf", next.fontPointSize);
    if (nextFont == nullptr) {
        std::snprintf(problem, sizeof problem, "couldn't open the font \"%sfont.ttf\": %s",
                      next.pictureDirectory, TTF_GetError());
        return LeaveRefusedPictures(next) ? 0 : -1;
    }

    SDL_Surface* nextScreen = OpenVideoMode(next, settings.fullscreen);
    if (nextScreen == nullptr && settings.fullscreen) {
        // Full screen refused in this mode: open a window and let the setting say so.
        nextScreen = OpenVideoMode(next, 0);
        if (nextScreen != nullptr) {
            settings.fullscreen = 0;
        }
    }
    if (nextScreen == nullptr) {
        std::snprintf(problem, sizeof problem, "couldn't open the video mode %dx%dx%d: %s",
                      next.screenWidth, next.screenHeight, next.videoDepth, SDL_GetError());
        TTF_CloseFont(nextFont);
        if (ProfileActive()) {
            screen = OpenVideoMode(profile, settings.fullscreen);
            if (screen == nullptr) {
                screen = OpenVideoMode(profile, 0);
                settings.fullscreen = 0;
            }
            if (screen == nullptr) {
                AddProblem("; couldn't reopen the video mode of \"%s\"", profile.pictureDirectory);
            }
        }
        const int back = LeaveRefusedPictures(next);
        return back && (screen != nullptr || !ProfileActive()) ? 0 : -1;
    }

    if (font != nullptr) {
        TTF_CloseFont(font);
    }
    font = nextFont;
    screen = nextScreen;
    profile = next;
    return 1;
}
