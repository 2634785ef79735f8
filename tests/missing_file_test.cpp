// The game started with one of its files missing, empty, not a picture at all, or cut off
// halfway: every picture of both layouts, both fonts and the icon, then the picture
// directories and the video mode. Each case runs the real start-up in a child process and
// plays one scripted sequence through the real keyboard readers: title, loading a game with a
// king of each side, a new game, a move, save, load, the settings screen (mode, both
// resolution switches, full screen), a new game, a move of each side and Exit Game.
//
// A picture that cannot be loaded is simply not drawn: the game plays the whole sequence and
// ends with status 0. A start-up that cannot show the game (no picture directory, no font, no
// video mode) ends with status 1 and says on standard error what failed and in which
// directory. A resolution switch that fails keeps the game in its layout and says why. No
// case may crash or hang.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/startup.h"

namespace fs = std::filesystem;

namespace {

// --- The scripted keyboard -------------------------------------------------------------------

// One batch per keyboard read; each batch is read whole before the reader returns.
using Batch = std::vector<SDLKey>;

const std::vector<Batch> script = {
    {SDLK_RETURN}, // title
    // Load Game (a game with a king of each side), then New Game.
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_ESCAPE},
    {SDLK_UP},
    {SDLK_UP},
    {SDLK_RETURN},
    // White (one player): the man on (2, 3) to (3, 4), then hand over; the computer hands back.
    {SDLK_RIGHT},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_SPACE},
    {SDLK_RIGHT},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_n},
    // Save Game, then Load Game.
    {SDLK_ESCAPE},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_ESCAPE},
    {SDLK_DOWN},
    {SDLK_RETURN},
    // Config: two players, the other resolution, full screen, back to the menu; New Game.
    {SDLK_ESCAPE},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_UP},
    {SDLK_UP},
    {SDLK_UP},
    {SDLK_RETURN},
    // White (2, 3) to (3, 4); Black (3, 6) to (4, 5).
    {SDLK_RIGHT},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_SPACE},
    {SDLK_RIGHT},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_n},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_SPACE},
    {SDLK_RIGHT},
    {SDLK_UP},
    {SDLK_RETURN},
    {SDLK_n},
    // Config: back to the first resolution; then Exit Game.
    {SDLK_ESCAPE},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_DOWN},
    {SDLK_RETURN},
    {SDLK_DOWN},
    {SDLK_RETURN},
};

size_t nextBatch = 0;
bool batchJustEnded = false;

using PollEvent = int (*)(SDL_Event*);
using Flip = int (*)(SDL_Surface*);
long presents = 0;

} // namespace

// SDL's queue as the game's keyboard readers see it (in the child that runs the game): when a
// reader finds it empty, the next batch of the script arrives; once a batch has been read to its
// end, one empty answer lets the reader finish.
extern "C" int SDL_PollEvent(SDL_Event* event) {
    static const auto real = reinterpret_cast<PollEvent>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    if (real(event)) {
        return 1;
    }
    if (batchJustEnded) {
        batchJustEnded = false;
        return 0;
    }
    if (nextBatch == script.size()) {
        std::fprintf(stderr, "script: the game asked for more keys than the script has\n");
        std::_Exit(3);
    }
    for (SDLKey key : script[nextBatch]) {
        SDL_Event press = {};
        press.type = SDL_KEYDOWN;
        press.key.state = SDL_PRESSED;
        press.key.keysym.sym = key;
        SDL_PushEvent(&press);
    }
    ++nextBatch;
    batchJustEnded = true;
    return real(event);
}

// One present in twenty reaches the invisible dummy window; every picture is still loaded and
// drawn on the screen surface, which is what these cases are about.
extern "C" int SDL_Flip(SDL_Surface* surface) {
    static const auto real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
    return ++presents % 20 != 0 ? 0 : real(surface);
}

namespace {

// --- The cases -------------------------------------------------------------------------------

enum Fault { Intact, Missing, EmptyFile, NotAPicture, CutOff, BogusVideoDriver };

const char* const faultNames[] = {"intact",        "missing", "empty",
                                  "not_a_picture", "cut_off", "no_video_driver"};

struct Case {
    std::string startLayout; // "320x240" or "800x600": the layout the command line chooses
    std::string path;        // below the start directory; empty for none
    Fault fault;
};

// How a case is named in test listings and failure reports.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "start in " << c.startLayout << ", " << (c.path.empty() ? "nothing" : c.path) << " "
         << faultNames[c.fault];
}

std::string OtherLayout(const std::string& layout) {
    return layout == "320x240" ? "800x600" : "320x240";
}

std::vector<std::string> LayoutFiles(const std::string& layout) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(fs::path(TOVRIK_PICTURES) / layout)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const std::string layout : {"320x240", "800x600"}) {
        cases.push_back({layout, "", Intact});
        for (const std::string& file : LayoutFiles(layout)) {
            for (Fault fault : {Missing, EmptyFile, NotAPicture, CutOff}) {
                cases.push_back({layout, "img/" + layout + "/" + file, fault});
            }
        }
        // Its own picture directory, and the other one that the resolution switch enters.
        cases.push_back({layout, "img/" + layout, Missing});
        cases.push_back({layout, "img/" + OtherLayout(layout), Missing});
    }
    for (Fault fault : {Missing, EmptyFile, NotAPicture, CutOff}) {
        cases.push_back({"320x240", "img/icon.bmp", fault});
    }
    cases.push_back({"320x240", "img", Missing});
    cases.push_back({"320x240", "", BogusVideoDriver});
    cases.push_back({"800x600", "", BogusVideoDriver});
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name =
        info.param.startLayout + "_" + info.param.path + "_" + faultNames[info.param.fault];
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return "start_" + name;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// The game loaded first: the starting position with a White king on (1, 4) and a Black king
// on (8, 5), so that every picture of a square is drawn.
const char* const gameWithKings = "01010101\n"
                                  "10101010\n"
                                  "01010101\n"
                                  "20000000\n"
                                  "00000004\n"
                                  "30303030\n"
                                  "03030303\n"
                                  "30303030\n"
                                  "1880000";

// The file saved after White's first move: the man from (2, 3) on (3, 4), White to move again.
const char* const savedAfterFirstMove = "01010101\n"
                                        "10101010\n"
                                        "00010101\n"
                                        "00100000\n"
                                        "00000000\n"
                                        "30303030\n"
                                        "03030303\n"
                                        "30303030\n"
                                        "1883400";

// The standard output of the whole script; each entry is a line's beginning. A failed switch
// is followed by its reason, and the second switch then aims at the same layout again.
std::vector<std::string> ExpectedLines(const std::string& start, const std::string& refusal) {
    const std::string other = OtherLayout(start);
    auto words = [](const std::string& layout) {
        return layout == "800x600" ? std::string("800 * 600") : std::string("320 * 240");
    };
    std::vector<std::string> lines = {"Start Tovrik 1.0.0...",
                                      "Menu: Load Game: OK!",
                                      "Menu: New Game",
                                      "Menu: Save Game: OK!",
                                      "Menu: Load Game: OK!",
                                      "Menu: Config",
                                      "Conf: Switch Mode to Multiplayer",
                                      "Conf: Switch Resolution to " + words(other)};
    if (!refusal.empty()) {
        lines.push_back("Conf: Resolution not switched: " + refusal);
    }
    lines.insert(lines.end(),
                 {"Conf: Switch Fullscreen On", "Conf: Exit", "Menu: New Game", "Menu: Config",
                  "Conf: Switch Resolution to " + words(refusal.empty() ? start : other)});
    if (!refusal.empty()) {
        lines.push_back("Conf: Resolution not switched: " + refusal);
    }
    lines.insert(lines.end(), {"Conf: Exit", "Menu: Exit Game"});
    return lines;
}

class MissingFileTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        start = fs::temp_directory_path() / ("tovrik-missing-" + std::to_string(getpid()));
        fs::remove_all(start);
        fs::create_directories(start);
        fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive);
        std::ofstream(start / "tovrik.sav", std::ios::binary) << gameWithKings;
    }
    void TearDown() override { fs::remove_all(start); }

    void BreakTheFile() {
        const Case& c = GetParam();
        if (c.path.empty()) {
            return;
        }
        const fs::path target = start / c.path;
        if (c.fault == Missing) {
            fs::remove_all(target);
        } else if (c.fault == EmptyFile) {
            std::ofstream(target, std::ios::binary | std::ios::trunc);
        } else if (c.fault == NotAPicture) {
            std::ofstream(target, std::ios::binary | std::ios::trunc)
                << "This is not a picture, nor a font.\n";
        } else if (c.fault == CutOff) {
            const std::string whole = ReadFile(target);
            std::ofstream(target, std::ios::binary | std::ios::trunc)
                << whole.substr(0, whole.size() / 2);
        }
    }

    // Runs the game in a child process; returns its wait status (-1 when it had to be killed).
    int RunGame() {
        const Case& c = GetParam();
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(start.c_str()) != 0 ||
                std::freopen((start / "stdout.txt").c_str(), "w", stdout) == nullptr ||
                std::freopen((start / "stderr.txt").c_str(), "w", stderr) == nullptr) {
                std::_Exit(4);
            }
            setenv("SDL_VIDEODRIVER", c.fault == BogusVideoDriver ? "no-such-driver" : "dummy", 1);
            RunTovrik(c.startLayout == "800x600" ? 2 : 1);
        }
        // Generous: the sanitizer build is several times slower than the plain one.
        for (int waited = 0; waited < 120 * 100; ++waited) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                return status;
            }
            usleep(10000);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }

    fs::path start;
};

TEST_P(MissingFileTest, PlaysOnOrStopsWithAClearMessage) {
    const Case& c = GetParam();
    BreakTheFile();
    const int status = RunGame();
    const std::string out = ReadFile(start / "stdout.txt");
    const std::string err = ReadFile(start / "stderr.txt");
    ASSERT_NE(status, -1) << "the game hung; standard output:\n" << out;
    ASSERT_TRUE(WIFEXITED(status))
        << "the game was ended by signal " << WTERMSIG(status) << "; standard error:\n"
        << err;

    const std::string start_dir = start.string();
    const std::string own = "img/" + c.startLayout + "/";
    const std::string other = "img/" + OtherLayout(c.startLayout) + "/";
    std::string abort;   // what start-up must stop with, if it must
    std::string refusal; // why the resolution switch must be refused, if it must
    if (c.fault == BogusVideoDriver) {
        abort = "couldn't start the video system \"no-such-driver\": ";
    } else if (c.path == "img" || c.path + "/" == own) {
        abort = "couldn't enter the picture directory \"" + own + "\"";
    } else if (c.path + "/" == other) {
        refusal = "couldn't enter the picture directory \"" + other + "\"";
    } else if (c.path == own + "font.ttf") {
        abort = "couldn't open the font \"" + own + "font.ttf\"";
    } else if (c.path == other + "font.ttf") {
        refusal = "couldn't open the font \"" + other + "font.ttf\"";
    }

    if (!abort.empty()) {
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        // One line: what failed, and where.
        EXPECT_EQ(Lines(err).back().rfind("Tovrik: " + abort, 0), 0u) << err;
        EXPECT_NE(err.find("(current directory: " + start_dir + ")"), std::string::npos) << err;
        EXPECT_EQ(err.find("(null)"), std::string::npos) << err;
        EXPECT_EQ(err.find("couldn't go back"), std::string::npos) << err;
        return;
    }

    ASSERT_EQ(WEXITSTATUS(status), 0) << "standard error:\n"
                                      << err << "\nstandard output:\n"
                                      << out;
    // The board view's error line comes with a backdrop that cannot be loaded; nothing else
    // may differ from the whole script's lines.
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("Error: Couldn't load output", 0) != 0) {
            lines.push_back(line);
        }
    }
    const std::vector<std::string> expected = ExpectedLines(c.startLayout, refusal);
    ASSERT_EQ(lines.size(), expected.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u)
            << "line " << i + 1 << " is \"" << lines[i] << "\", not \"" << expected[i] << "\"";
    }
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), savedAfterFirstMove);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, MissingFileTest, testing::ValuesIn(AllCases()), CaseName);

} // namespace
