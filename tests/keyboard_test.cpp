// The keyboard readers with key events injected into SDL's queue (dummy video driver): the
// last key press of a batch decides, other events are dropped, the window's requests to be
// shown again are answered by one present, and waiting costs no CPU.
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "view/keyboard.h"

namespace {

SDL_Event KeyEvent(SDLKey key, bool pressed = true, SDLMod mod = KMOD_NONE) {
    SDL_Event event = {};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}

void Push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

void PushKeys(std::initializer_list<SDLKey> keys) {
    for (SDLKey key : keys) {
        Push(KeyEvent(key));
    }
}

// Pushes one key press from SDL's timer thread after a delay, to end a wait that must not
// have ended on the events queued before.
SDLKey lateKey;
bool lateKeyPushed;

Uint32 PushLateKey(Uint32, void*) {
    SDL_Event event = KeyEvent(lateKey);
    lateKeyPushed = true;
    SDL_PushEvent(&event);
    return 0;
}

SDL_TimerID PushLater(SDLKey key, Uint32 milliseconds = 60) {
    lateKey = key;
    lateKeyPushed = false;
    return SDL_AddTimer(milliseconds, PushLateKey, nullptr);
}

class KeyboardTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(320, 240, 16, 0), nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        settings.menuSelection = 3;
    }
    bool QueueIsEmpty() {
        SDL_Event event;
        return SDL_PollEvent(&event) == 0;
    }
};

TEST_F(KeyboardTest, EveryCommandKeyHasItsLetter) {
    const struct {
        SDLKey key;
        char letter;
    } keys[] = {{SDLK_UP, 'u'},    {SDLK_DOWN, 'd'},   {SDLK_RIGHT, 'r'}, {SDLK_LEFT, 'l'},
                {SDLK_SPACE, 'c'}, {SDLK_RETURN, 'm'}, {SDLK_n, 'n'},     {SDLK_ESCAPE, 'e'}};
    for (const auto& k : keys) {
        PushKeys({k.key});
        char letter = 0;
        ReadCommand(&letter);
        EXPECT_EQ(letter, k.letter) << k.key;
    }
    // Modifiers are ignored: Shift+N ends the turn too.
    Push(KeyEvent(SDLK_n, true, KMOD_LSHIFT));
    char letter = 0;
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'n');
}

TEST_F(KeyboardTest, TheLastKeyPressOfABatchDecides) {
    PushKeys({SDLK_UP, SDLK_LEFT});
    char letter = 0;
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'l');
    EXPECT_TRUE(QueueIsEmpty());
}

TEST_F(KeyboardTest, ABatchEndingInAnUnmappedKeyKeepsTheReaderWaiting) {
    PushKeys({SDLK_UP, SDLK_F1});
    PushLater(SDLK_DOWN);
    char letter = 0;
    ReadCommand(&letter);
    EXPECT_TRUE(lateKeyPushed);
    EXPECT_EQ(letter, 'd');
}

// Events that are no key press: releases, mouse, joystick, the window's close request and a
// change of focus. Each is made over a key press of `key` with only its type changed, so that
// a reader that took the key of any event but a press would read `key`.
const Uint8 noiseTypes[] = {SDL_KEYUP,         SDL_MOUSEMOTION,   SDL_MOUSEBUTTONDOWN,
                            SDL_MOUSEBUTTONUP, SDL_JOYAXISMOTION, SDL_JOYBUTTONDOWN,
                            SDL_JOYBUTTONUP,   SDL_QUIT,          SDL_ACTIVEEVENT};

SDL_Event Noise(Uint8 type, SDLKey key) {
    SDL_Event event = KeyEvent(key, type != SDL_KEYUP);
    event.type = type;
    return event;
}

// One keyboard reader: what it gave, as a text, for comparing.
struct Reader {
    const char* name;
    std::string (*read)();
    SDLKey decides;      // a key press that ends its wait
    std::string decided; // what it gives for that press alone
    SDLKey undoes;       // a key press that, coming after `decides`, would keep it waiting
};

const Reader readers[] = {
    {"WaitForReturn",
     [] {
         WaitForReturn();
         return std::string("returned");
     },
     SDLK_RETURN, "returned", SDLK_SPACE},
    {"ReadCommand",
     [] {
         char letter = 0;
         ReadCommand(&letter);
         return std::string(1, letter);
     },
     SDLK_RIGHT, "r", SDLK_F1},
    {"ReadMenuKey",
     [] {
         settings.menuSelection = 3;
         const int result = ReadMenuKey();
         return std::to_string(result) + " at " + std::to_string(settings.menuSelection);
     },
     SDLK_DOWN, "0 at 4", SDLK_a},
};

TEST_F(KeyboardTest, OtherEventsAloneEndNoWait) {
    for (const Reader& reader : readers) {
        for (Uint8 type : noiseTypes) {
            // Made over the press that would end the wait at once.
            Push(Noise(type, reader.decides == SDLK_DOWN ? SDLK_RETURN : reader.decides));
            PushLater(reader.decides, 30);
            EXPECT_EQ(reader.read(), reader.decided) << reader.name << ", event " << int(type);
            EXPECT_TRUE(lateKeyPushed) << reader.name << " ended on event " << int(type);
            EXPECT_TRUE(QueueIsEmpty());
        }
    }
}

TEST_F(KeyboardTest, OtherEventsAfterAKeyPressLeaveItDeciding) {
    for (const Reader& reader : readers) {
        for (Uint8 type : noiseTypes) {
            Push(KeyEvent(reader.decides));
            Push(Noise(type, reader.undoes));
            // Only a reader that kept waiting sees this press, which ends its wait.
            const SDL_TimerID late = PushLater(reader.decides, 300);
            const std::string read = reader.read();
            SDL_RemoveTimer(late);
            EXPECT_EQ(read, reader.decided) << reader.name << ", event " << int(type);
            EXPECT_FALSE(lateKeyPushed) << reader.name << " kept waiting after event " << int(type);
            EXPECT_TRUE(QueueIsEmpty());
        }
    }
}

TEST_F(KeyboardTest, WaitForReturnNeedsABatchEndingInReturn) {
    Push(KeyEvent(SDLK_RETURN));
    Push(KeyEvent(SDLK_RETURN, false));
    WaitForReturn();
    EXPECT_TRUE(QueueIsEmpty());

    PushKeys({SDLK_RETURN, SDLK_SPACE});
    PushLater(SDLK_RETURN);
    WaitForReturn();
    EXPECT_TRUE(lateKeyPushed);
}

TEST_F(KeyboardTest, MenuKeysMoveTheSelectionAndActivate) {
    const struct {
        std::initializer_list<SDLKey> keys;
        int result;
        int selection;
    } cases[] = {
        {{SDLK_RETURN}, 1, 3},
        {{SDLK_SPACE}, 1, 3},
        {{SDLK_DOWN, SDLK_DOWN}, 0, 5},
        {{SDLK_UP}, 0, 2},
        {{SDLK_DOWN, SDLK_RETURN}, 1, 4},
        {{SDLK_UP, SDLK_F1, SDLK_RETURN}, 1, 2},
        {{SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP}, 0, -1}, // no range check here
    };
    for (const auto& c : cases) {
        settings.menuSelection = 3;
        PushKeys(c.keys);
        EXPECT_EQ(ReadMenuKey(), c.result);
        EXPECT_EQ(settings.menuSelection, c.selection);
        EXPECT_TRUE(QueueIsEmpty());
    }
}

TEST_F(KeyboardTest, ReturnActivatesAtOnceAndLeavesTheRestQueued) {
    PushKeys({SDLK_RETURN, SDLK_DOWN});
    EXPECT_EQ(ReadMenuKey(), 1);
    EXPECT_EQ(settings.menuSelection, 3);
    EXPECT_EQ(ReadMenuKey(), 0);
    EXPECT_EQ(settings.menuSelection, 4);
}

TEST_F(KeyboardTest, AnUnmappedKeyAfterAMoveKeepsTheMenuReaderWaiting) {
    PushKeys({SDLK_DOWN, SDLK_a});
    PushLater(SDLK_SPACE);
    EXPECT_EQ(ReadMenuKey(), 1);
    EXPECT_TRUE(lateKeyPushed);
    EXPECT_EQ(settings.menuSelection, 4);
}

// CPU time of the calling thread, the one the readers run on; SDL's timer thread, which on
// SDL 1.2.15 wakes every millisecond to push the late key, is not the reader's cost.
double CpuSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(KeyboardTest, WaitingForAKeyDoesNotSpin) {
    const double before = CpuSeconds();
    const Uint32 start = SDL_GetTicks();
    PushLater(SDLK_n, 500);
    char letter = 0;
    ReadCommand(&letter);
    const double used = CpuSeconds() - before;
    EXPECT_EQ(letter, 'n');
    EXPECT_GE(SDL_GetTicks() - start, 450u);
    // A busy loop would use the whole half second; waiting should cost a few milliseconds.
    EXPECT_LT(used, 0.05) << "CPU seconds used while waiting half a second";
}

} // namespace

// --- The window's requests to be shown again ------------------------------------------------

namespace {

std::atomic<int> presents{0};
SDL_Surface* presented = nullptr;

} // namespace

// Every present, counted and then made by SDL.
extern "C" int SDL_Flip(SDL_Surface* surface) {
    using Flip = int (*)(SDL_Surface*);
    static const auto real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
    ++presents;
    presented = surface;
    return real(surface);
}

namespace {

SDL_Event Expose() {
    SDL_Event event = {};
    event.type = SDL_VIDEOEXPOSE;
    return event;
}

SDL_Event Resize(int width, int height) {
    SDL_Event event = {};
    event.type = SDL_VIDEORESIZE;
    event.resize.w = width;
    event.resize.h = height;
    return event;
}

void PushAll(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& event : events) {
        Push(event);
    }
}

// The readers present the game's screen; each test starts with none presented.
class ShowAgainTest : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        screen = SDL_GetVideoSurface();
        ASSERT_NE(screen, nullptr);
        presents = 0;
        presented = nullptr;
    }
    void TearDown() override { screen = nullptr; }
};

TEST_F(ShowAgainTest, ABatchWithRequestsIsPresentedOnceAndDecidesAsBefore) {
    const SDL_Event expose = Expose(), resize = Resize(320, 240);
    char letter = 0;

    PushAll({expose, KeyEvent(SDLK_UP), expose, resize, expose, KeyEvent(SDLK_LEFT)});
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'l');
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(presented, screen);
    EXPECT_TRUE(QueueIsEmpty());

    // Without a request nothing is presented.
    PushKeys({SDLK_UP, SDLK_RIGHT});
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'r');
    EXPECT_EQ(presents, 1);

    PushAll({KeyEvent(SDLK_DOWN), expose, KeyEvent(SDLK_DOWN), expose});
    EXPECT_EQ(ReadMenuKey(), 0);
    EXPECT_EQ(settings.menuSelection, 5);
    EXPECT_EQ(presents, 2);

    // Return acts at once; the request before it is answered, the key after it waits.
    PushAll({expose, KeyEvent(SDLK_RETURN), KeyEvent(SDLK_DOWN)});
    EXPECT_EQ(ReadMenuKey(), 1);
    EXPECT_EQ(settings.menuSelection, 5);
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(ReadMenuKey(), 0);
    EXPECT_EQ(settings.menuSelection, 6);
    EXPECT_EQ(presents, 3);

    PushAll({resize, expose, KeyEvent(SDLK_RETURN), KeyEvent(SDLK_RETURN, false), expose});
    WaitForReturn();
    EXPECT_EQ(presents, 4);
    EXPECT_TRUE(QueueIsEmpty());
}

std::atomic<int> presentsWhenTheKeyCame{-1};

Uint32 PushEndTurn(Uint32, void*) {
    presentsWhenTheKeyCame = presents.load();
    SDL_Event event = KeyEvent(SDLK_n);
    SDL_PushEvent(&event);
    return 0;
}

// A storm of requests while the reader waits: the screen is shown again at once, without a
// key, and once for the whole storm.
TEST_F(ShowAgainTest, ARequestWhileWaitingIsAnsweredWithoutAKey) {
    PushKeys({SDLK_UP, SDLK_F1});
    for (int i = 0; i < 100; ++i) {
        Push(Expose());
    }
    presentsWhenTheKeyCame = -1;
    SDL_AddTimer(100, PushEndTurn, nullptr);
    char letter = 0;
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'n');
    EXPECT_EQ(presentsWhenTheKeyCame, 1);
    EXPECT_EQ(presents, 1);
}

// Keys pressed while the game is busy (the computer thinks) are held: the requests to be shown
// again among them are answered at once, and the readers then take the key presses one at a
// time, each deciding on its own, the unmapped ones dropped, before any key pressed later.
TEST_F(ShowAgainTest, KeysHeldWhileBusyComeOneReadAtATime) {
    PushAll({KeyEvent(SDLK_UP), Expose(), KeyEvent(SDLK_UP, false), KeyEvent(SDLK_F1),
             KeyEvent(SDLK_LEFT), KeyEvent(SDLK_ESCAPE), KeyEvent(SDLK_DOWN),
             KeyEvent(SDLK_RETURN)});
    HoldKeyPresses();
    EXPECT_EQ(presents, 1);
    EXPECT_TRUE(QueueIsEmpty());
    PushAll({KeyEvent(SDLK_UP), Expose()});
    HoldKeyPresses();
    EXPECT_EQ(presents, 2);
    PushKeys({SDLK_n, SDLK_RIGHT});
    char letter = 0;
    for (char expected : {'u', 'l', 'e'}) {
        ReadCommand(&letter);
        EXPECT_EQ(letter, expected);
    }
    // The game menu reads the next held keys: Down moves the arrow, Return carries it out.
    EXPECT_EQ(ReadMenuKey(), 0);
    EXPECT_EQ(settings.menuSelection, 4);
    EXPECT_EQ(ReadMenuKey(), 1);
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'u');
    // Then the keys pressed since, as one batch, as always.
    ReadCommand(&letter);
    EXPECT_EQ(letter, 'r');
    EXPECT_TRUE(QueueIsEmpty());
    EXPECT_EQ(presents, 2);
}

TEST_F(ShowAgainTest, WithoutAScreenNothingIsPresented) {
    screen = nullptr;
    PushAll({Expose(), KeyEvent(SDLK_RETURN), Resize(800, 600)});
    WaitForReturn();
    EXPECT_EQ(presents, 0);
    EXPECT_TRUE(QueueIsEmpty());
}

} // namespace
