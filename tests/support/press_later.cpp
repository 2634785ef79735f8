// Key presses for a menu test, each batch given when the game waits for it.
//
// A batch pressed at a fixed moment could find the game still drawing the last one on a busy
// machine, and the copy of the screen kept before it would show half a menu. The game's
// keyboard readers poll SDL's queue on the main thread: a poll that finds the queue empty the
// second time after a batch means the reader has taken the batch, the menu has drawn what it
// did, and the next reader waits. This file takes SDL_PollEvent's place to count such polls.
#include <atomic>
#include <dlfcn.h>
#include <vector>

#include "app/display_profile.h"
#include "tests/support/game_fixture.h"

namespace {

std::atomic<int> emptyPolls{0};
std::vector<std::vector<SDLKey>> pendingBatches;
int pressedAt = 0;

// How often the timer looks whether the game waits, and the least time between batches.
constexpr Uint32 lookEvery = 10;
constexpr Uint32 leastBetweenBatches = 80;
Uint32 lastBatch = 0;

Uint32 PressNextBatch(Uint32, void*) {
    if (emptyPolls.load() < pressedAt + 2 || SDL_GetTicks() - lastBatch < leastBetweenBatches) {
        return lookEvery;
    }
    snapshots.push_back(CopyRegion(screen, 0, 0, screen->w, screen->h));
    std::vector<SDLKey> batch = pendingBatches.front();
    pendingBatches.erase(pendingBatches.begin());
    pressedAt = emptyPolls.load();
    lastBatch = SDL_GetTicks();
    for (SDLKey key : batch) {
        PushKeyPress(key);
    }
    return pendingBatches.empty() ? 0 : lookEvery;
}

} // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
    using PollEvent = int (*)(SDL_Event*);
    static const auto real = reinterpret_cast<PollEvent>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const int result = real(event);
    if (result == 0) {
        ++emptyPolls;
    }
    return result;
}

std::vector<SDL_Surface*> snapshots;

void PressLater(std::vector<std::vector<SDLKey>> batches) {
    pendingBatches = std::move(batches);
    pressedAt = emptyPolls.load();
    lastBatch = SDL_GetTicks();
    SDL_AddTimer(lookEvery, PressNextBatch, nullptr);
}

void FreeSnapshots() {
    for (SDL_Surface* shot : snapshots) {
        SDL_FreeSurface(shot);
    }
    snapshots.clear();
}
