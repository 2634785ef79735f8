// The sound device and the joystick, opened once the title is on the screen: a device that
// opens is opened in the game's format and stays open, paused; a sound system that fails is
// shut down again (no thread of its own left awake) and told on standard error.
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/devices.h"

namespace {

// The two functions of SDL_mixer that the test calls on the library the game has loaded.
using CloseAudioFunction = void (*)();
using QuerySpecFunction = int (*)(int* frequency, Uint16* format, int* channels);

class SoundTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The mixer keeps count of its openings; closing it lets the next test open it anew.
        if (void* mixer = dlopen(TOVRIK_MIXER_SONAME, RTLD_NOW | RTLD_NOLOAD)) {
            reinterpret_cast<CloseAudioFunction>(dlsym(mixer, "Mix_CloseAudio"))();
            dlclose(mixer);
        }
        SDL_Quit();
        unsetenv("SDL_AUDIODRIVER");
    }
};

TEST_F(SoundTest, ADeviceThatOpensIsOpenedInTheGamesFormatAndStaysOpenPaused) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    OpenSoundAndJoystick();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    void* mixer = dlopen(TOVRIK_MIXER_SONAME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(mixer, nullptr) << TOVRIK_MIXER_SONAME " was not loaded";
    auto querySpec = reinterpret_cast<QuerySpecFunction>(dlsym(mixer, "Mix_QuerySpec"));
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    EXPECT_EQ(querySpec(&rate, &format, &channels), 1);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(format, AUDIO_S16LSB);
    EXPECT_EQ(channels, 2);
    dlclose(mixer);
}

TEST_F(SoundTest, ASoundSystemThatFailsIsShutDownAndTold) {
    const struct {
        const char* driver;
        const char* setting;
        const char* value;
    } cases[] = {
        // Does not start: no sound server to reach.
        {"pulseaudio", "PULSE_SERVER", "unix:/nonexistent/tovrik-no-sound-server"},
        // Starts, but opens no device: the file it would write cannot be created.
        {"disk", "SDL_DISKAUDIOFILE", "/nonexistent/tovrik-sound.raw"},
    };
    for (const auto& c : cases) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv(c.setting, c.value, 1);
        testing::internal::CaptureStderr();
        OpenSoundAndJoystick();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.driver;
        EXPECT_NE(errors.find("Tovrik: playing without sound: "), std::string::npos)
            << c.driver << ": " << errors;
        unsetenv(c.setting);
    }
}

} // namespace
