// A start directory of its own for saved-game tests, with the test inside the small layout's
// picture directory as the game is, so that "../../tovrik.sav" lands in the start directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "rules/board.h"

// The names of the temporary files that saves left in `directory` (a save writes its new file
// beside the old one under a name ending in ".tmp-" and a number of its own).
inline std::vector<std::string> TemporaryFiles(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

class SavedGameDirectory : public testing::Test {
  protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        // A parameterised test's name ("Name/3") holds a slash: one directory all the same.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        start = std::filesystem::temp_directory_path() /
                ("tovrik-saved-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(start);
        std::filesystem::create_directories(start / "img/320x240");
        std::filesystem::create_directories(start / "img/800x600");
        std::filesystem::current_path(start / "img/320x240");
        gameState = GameState{};
        NewGame();
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(start);
    }

    // The bytes of "tovrik.sav" in the start directory; empty when there is none.
    std::string ReadSaved() const {
        std::ifstream in(start / "tovrik.sav", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteSaved(const std::string& bytes) const {
        std::ofstream(start / "tovrik.sav", std::ios::binary) << bytes;
    }

    std::filesystem::path previous;
    std::filesystem::path start;
};
