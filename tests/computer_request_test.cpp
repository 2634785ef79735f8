// The player's request for the computer opponent: every value of TOVRIK_COMPUTER and
// TOVRIK_COMPUTER_SEED that is taken or refused, and the one line on standard error a refusal
// gives.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/computer_player.h"

namespace {

struct Request {
    const char* level; // null: not set
    const char* seed;  // null: not set
};

// Reads the request from an environment holding `request`; returns what was written to the
// errors stream.
std::string Read(const Request& request) {
    for (const auto& [name, value] :
         {std::pair{"TOVRIK_COMPUTER", request.level}, {"TOVRIK_COMPUTER_SEED", request.seed}}) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    std::FILE* errors = std::tmpfile();
    ReadComputerRequest(errors);
    std::string written(4096, '\0');
    std::rewind(errors);
    written.resize(std::fread(&written[0], 1, written.size(), errors));
    std::fclose(errors);
    return written;
}

TEST(ComputerRequest, LevelsOneToSixAreTakenAndNothingIsSaid) {
    for (const char* level : {"1", "2", "3", "4", "5", "6"}) {
        EXPECT_EQ(Read({level, "17"}), "") << level;
        EXPECT_EQ(computerLevel, level[0] - '0');
        EXPECT_EQ(computerSeed, 17ul);
    }
}

TEST(ComputerRequest, UnsetOrEmptyMeansNoComputer) {
    for (const char* level : {static_cast<const char*>(nullptr), ""}) {
        computerLevel = 4;
        EXPECT_EQ(Read({level, nullptr}), "");
        EXPECT_EQ(computerLevel, 0);
    }
}

TEST(ComputerRequest, AnyOtherLevelIsRefusedInOneLineAndTheGamePlaysWithoutIt) {
    for (const char* level : {"0", "7", "10", "-1", "+3", " 3", "3 ", "03", "3.0", "three", "x"}) {
        SCOPED_TRACE(level);
        computerLevel = 4;
        EXPECT_EQ(Read({level, nullptr}),
                  std::string("Tovrik: TOVRIK_COMPUTER is \"") + level +
                      "\", not a level from 1 (weakest) to 6 (strongest); playing without the "
                      "computer\n");
        EXPECT_EQ(computerLevel, 0);
    }
}

TEST(ComputerRequest, SeedsAreWholeNumbersThatFitThirtyTwoBits) {
    EXPECT_EQ(Read({"3", "0"}), "");
    EXPECT_EQ(computerSeed, 0ul);
    EXPECT_EQ(Read({"3", "4294967295"}), "");
    EXPECT_EQ(computerSeed, 4294967295ul);
    for (const char* seed :
         {"4294967296", "99999999999999999999999", "-1", "+5", " 5", "5x", "0x10"}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(Read({"3", seed}), std::string("Tovrik: TOVRIK_COMPUTER_SEED is \"") + seed +
                                         "\", not a whole number from 0 to 4294967295; the "
                                         "computer's choices are not repeated\n");
        EXPECT_EQ(computerLevel, 3) << "a refused seed leaves the level";
        EXPECT_LE(computerSeed, 4294967295ul);
    }
}

// Without a seed of the player's, runs differ: two reads giving one seed twice in a row five
// times over would be chance of about one in 2^160.
TEST(ComputerRequest, WithoutASeedEachRunHasOneOfItsOwn) {
    bool differs = false;
    for (int attempt = 0; attempt < 5 && !differs; ++attempt) {
        Read({"3", nullptr});
        const unsigned long first = computerSeed;
        Read({"3", ""});
        differs = computerSeed != first;
    }
    EXPECT_TRUE(differs);
}

} // namespace
