// The player's request for the computer opponent, read from the environment at start-up.
//
// Free of SDL, so that the page, which puts its address's choice into the same variables, and
// the unit tests read it the same way. A value that is no level leaves the computer off and
// says so in one line; the game itself runs on as without the request.
#include "app/computer_player.h"

#include <cerrno>
#include <cstdlib>
#include <random>

int computerLevel = 0;
unsigned long computerSeed = 0;

// The largest seed: the same on 32- and 64-bit machines, so that a seed repeats a game on both.
static const unsigned long largestSeed = 4294967295UL;

// A level is one digit, WeakestLevel..StrongestLevel; anything else is 0.
static int LevelOf(const char* text) {
    if (text[0] >= '0' + WeakestLevel && text[0] <= '0' + StrongestLevel && text[1] == '\0') {
        return text[0] - '0';
    }
    return 0;
}

// Digits only, 0..largestSeed; false for anything else.
static bool ReadSeed(const char* text, unsigned long* seed) {
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > largestSeed) {
        return false;
    }
    *seed = static_cast<unsigned long>(value);
    return true;
}

void ReadComputerRequest(std::FILE* errors) {
    const char* level = std::getenv("TOVRIK_COMPUTER");
    computerLevel = 0;
    if (level != nullptr && level[0] != '\0') {
        computerLevel = LevelOf(level);
        if (computerLevel == 0) {
            std::fprintf(errors,
                         "Tovrik: TOVRIK_COMPUTER is \"%.40s\", not a level from %d (weakest) "
                         "to %d (strongest); playing without the computer\n",
                         level, WeakestLevel, StrongestLevel);
        }
    }
    // Without a seed of the player's each run plays its own games.
    computerSeed = std::random_device{}() & largestSeed;
    const char* seed = std::getenv("TOVRIK_COMPUTER_SEED");
    if (seed != nullptr && seed[0] != '\0' && !ReadSeed(seed, &computerSeed)) {
        std::fprintf(errors,
                     "Tovrik: TOVRIK_COMPUTER_SEED is \"%.40s\", not a whole number from 0 to "
                     "%lu; the computer's choices are not repeated\n",
                     seed, largestSeed);
    }
}
