// The sound device and the joystick, opened once the title is on the screen.
//
// The game plays no sound yet, but it opens the sound device as a game with sound does and
// keeps it open. On the desktop SDL_mixer is not linked but loaded here (app/platform.cpp).
// Neither a missing SDL_mixer, nor a sound system that will not start,
// nor the lack of a joystick stops the game: it plays on, silent, and says why on standard
// error. The library stays loaded and the device open for the rest of the run.
#include "app/devices.h"

#include <cstdio>

#include <SDL.h>

#include "app/platform.h"

// TOVRIK_MIXER_SONAME, the file name of SDL_mixer's library, comes from the build.

namespace {

constexpr int soundRate = 22050;
constexpr Uint16 soundFormat = AUDIO_S16LSB;
constexpr int soundChannels = 2;
// While nothing plays, SDL still wakes its sound thread for every chunk to fill it with
// silence: with 128 samples a chunk that cost about 1 % of a core at the title, with 4096
// samples (0.19 s) a tenth of that. The chunk only decides how soon a sound that is started
// is heard, and the game starts none.
constexpr int chunkSamples = 4096;

void NoSound(const char* why) {
    std::fprintf(stderr, "Tovrik: playing without sound: %s\n", why);
}

void OpenSoundDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NoSound(SDL_GetError());
        return;
    }
    const char* why = nullptr;
    const OpenAudioFunction openAudio = FindOpenAudio(TOVRIK_MIXER_SONAME, &why);
    if (openAudio == nullptr) {
        NoSound(why);
    } else if (openAudio(soundRate, soundFormat, soundChannels, chunkSamples) != 0) {
        NoSound(SDL_GetError());
    } else {
        // The device stays open, paused: SDL then fills the chunks with silence itself instead
        // of calling the mixer for them. A sound played later must first unpause it.
        SDL_PauseAudio(1);
        return;
    }
    // Without a device, the sound system would only keep its own threads awake.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace

void OpenSoundAndJoystick() {
    OpenSoundDevice();
    // A machine without a joystick is the rule: nothing to tell.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        SDL_JoystickOpen(0);
    }
}
