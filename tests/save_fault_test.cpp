// Saving when the disk will not take the game, and the file as the player keeps it: a write
// stops part-way, the new file cannot be created, forced to disk or renamed, the file system is
// a small one filled to the last byte, the process is killed in the middle of a save, two
// games save in one directory at once. Every time the previous "tovrik.sav" is intact, no
// temporary file is left, and the player is told in the status line that the game was not
// saved. A "tovrik.sav" that is a link keeps leading to the game, the file keeps its owner,
// group and permission bits, a file the player may not write is left alone, and the game is
// written over the old file in place when a new one cannot take its place (a directory that
// takes no new file, another user's file, a refused rename, a file mounted in place) or must
// not (a file with a second hard link). What killed saves left is removed by the next save.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <SDL_ttf.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "rules/board.h"
#include "savegame/saved_game.h"
#include "tests/support/game_fixture.h"
#include "tests/support/saved_game_directory.h"

namespace fs = std::filesystem;

// The system calls of a save as the test decides them. While `watching` is set, every new file
// that is opened is noted, and the faults that are set happen; everything else goes to the
// system.
struct SystemFaults {
    bool watching = false;
    int fsyncError = 0;          // errno of every fsync, 0 for none
    int fsyncDirectoryError = 0; // errno of every fsync of a directory, 0 for none
    int renameError = 0;         // errno of every rename, 0 for none
    // Before the next new file is created, a link to this file is put at its name.
    std::string linkBeforeCreate;
    std::vector<std::string> created;
};
static SystemFaults faults;

extern "C" int open(const char* path, int flags, ...) {
    using Open = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (faults.watching && (flags & O_CREAT) != 0) {
        faults.created.push_back(path);
        if (!faults.linkBeforeCreate.empty()) {
            symlink(faults.linkBeforeCreate.c_str(), path);
            faults.linkBeforeCreate.clear();
        }
    }
    return real(path, flags, mode);
}

extern "C" int fsync(int file) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (faults.watching && faults.fsyncError != 0) {
        errno = faults.fsyncError;
        return -1;
    }
    struct stat info = {};
    if (faults.watching && faults.fsyncDirectoryError != 0 && fstat(file, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        errno = faults.fsyncDirectoryError;
        return -1;
    }
    return real(file);
}

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (faults.watching && faults.renameError != 0) {
        errno = faults.renameError;
        return -1;
    }
    return real(from, to);
}

namespace {

// The file of an earlier save: a game some moves on, Black to move.
const std::string previousFile = "01010101\n"
                                 "10101010\n"
                                 "00010101\n"
                                 "00100000\n"
                                 "00000000\n"
                                 "30303030\n"
                                 "03030303\n"
                                 "30303030\n"
                                 "2883400";

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file that a save of the game in play writes.
std::string GameFile() {
    char text[128];
    return std::string(text, FormatSavedGame(gameState, text, sizeof text));
}

int ModeOf(const fs::path& path) {
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Saves with the standard output line captured, watching the system calls; returns SaveGame's
// result.
int SaveQuietly(std::string& output) {
    testing::internal::CaptureStdout();
    faults.watching = true;
    const int result = SaveGame();
    faults.watching = false;
    output = testing::internal::GetCapturedStdout();
    return result;
}

// Ways to make the new file impossible to write, each set up in the start directory and taken
// back by `restore`.
struct WriteFault {
    const char* name;
    void (*arrange)(const fs::path& start);
    void (*restore)(const fs::path& start);
};

rlimit fileSizeLimit;

// A name that leaves no room for the temporary file's ending within the system's limit.
const std::string longName = std::string(250, 'g') + ".sav";

const WriteFault writeFaults[] = {
    {"a write stops part-way (a file size limit of 40 bytes)",
     [](const fs::path&) {
         std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &fileSizeLimit);
         const rlimit limit = {40, fileSizeLimit.rlim_max};
         setrlimit(RLIMIT_FSIZE, &limit);
     },
     [](const fs::path&) {
         setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
         std::signal(SIGXFSZ, SIG_DFL);
     }},
    {"the new file cannot be created (the link leads to a name too long for one beside it)",
     [](const fs::path& start) {
         fs::rename(start / "tovrik.sav", start / longName);
         fs::create_symlink(longName, start / "tovrik.sav");
     },
     [](const fs::path& start) {
         fs::remove(start / "tovrik.sav");
         fs::remove(start / longName);
     }},
    {"the new file cannot be forced to disk", [](const fs::path&) { faults.fsyncError = EIO; },
     [](const fs::path&) { faults.fsyncError = 0; }},
    {"the new file cannot be renamed over the old one",
     [](const fs::path&) { faults.renameError = EIO; },
     [](const fs::path&) { faults.renameError = 0; }},
};

// --- Through the game menu, with the status line ------------------------------------------

class SaveFaultMenuTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenLayout(GetParam());
    }
};

// The status line shows exactly `message`, as the status font draws it.
testing::AssertionResult StatusShows(const char* message) {
    const SDL_Color white = {255, 255, 255, 0};
    const SDL_Color black = {0, 0, 0, 0};
    SDL_Surface* text = TTF_RenderUTF8_Shaded(font, message, white, black);
    if (text == nullptr) {
        return testing::AssertionFailure() << "the font can't draw \"" << message << "\"";
    }
    SDL_Surface* expected = CopyRegion(text, 0, 0, text->w, text->h);
    SDL_Surface* shown =
        CopyRegion(screen, profile.statusLeft, profile.statusTop, text->w, text->h);
    const int difference = LargestDifference(expected, shown);
    SDL_FreeSurface(text);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(shown);
    if (difference <= 16) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the status line does not show \"" << message
                                       << "\" (channel difference " << difference << ")";
}

TEST_P(SaveFaultMenuTest, AFailedSaveKeepsTheFileAndTellsThePlayer) {
    for (const WriteFault& fault : writeFaults) {
        WriteFile(start / "tovrik.sav", previousFile);
        fault.arrange(start);
        settings.menuSelection = SaveGameItem;
        QueueKeys({SDLK_RETURN});
        testing::internal::CaptureStdout();
        faults.watching = true;
        RunGameMenu();
        faults.watching = false;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Save Game: Failed!\n")
            << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile) << fault.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << fault.name;
        EXPECT_TRUE(StatusShows("Game not saved!")) << fault.name;
        // The game goes on: the next save, once the disk takes it, writes the game.
        fault.restore(start);
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << fault.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, SaveFaultMenuTest, testing::Values(320, 800));

// --- The saved game alone, in a child process where needed ---------------------------------

class SaveFaultTest : public SavedGameDirectory {
  protected:
    void TearDown() override {
        faults = SystemFaults{};
        SavedGameDirectory::TearDown();
    }
};

TEST_F(SaveFaultTest, EveryWriteFaultKeepsThePreviousFile) {
    for (const WriteFault& fault : writeFaults) {
        WriteFile(start / "tovrik.sav", previousFile);
        fault.arrange(start);
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameNotWritten) << fault.name;
        EXPECT_EQ(output, "Failed!\n") << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile) << fault.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << fault.name;
        fault.restore(start);
    }
    EXPECT_EQ(SavedGameProblem(SavedGameNotWritten), std::string("Game not saved!"));
}

// Runs `body` in a child process and returns what it reports: its exit status 0 and an empty
// text for success, otherwise the text it wrote to its standard error.
std::string InChild(const fs::path& report, const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen(report.c_str(), "w", stderr) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::_Exit(2);
        }
        body();
        std::fflush(stderr);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = ReadFile(report);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return text;
    }
    return "child ended with status " + std::to_string(status) + ": " + text;
}

// A write stopped part-way: the file size limit lets 40 of the 79 bytes through.
void SaveWithFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {40, 40};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::fprintf(stderr, "setrlimit: %s", std::strerror(errno));
        return;
    }
    if (SaveGame() != SavedGameNotWritten) {
        std::fprintf(stderr, "a save cut off at 40 bytes was taken for a whole one");
    }
}

TEST_F(SaveFaultTest, AWriteStoppedPartWayKeepsThePreviousFile) {
    WriteFile(start / "tovrik.sav", previousFile);
    EXPECT_EQ(InChild(start / "report.txt", SaveWithFileSizeLimit), "");
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile);
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

// A small file system of its own (tmpfs in a private mount namespace) holding the start
// directory, filled to the last byte: the save fails, the old file stays; once there is room
// again the save goes through.
void SaveOnAFullFileSystem() {
    const fs::path start = fs::current_path().parent_path().parent_path();
    const fs::path small = start / "small";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tovrik-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::fprintf(stderr, "SKIP: no mount here (%s)", std::strerror(errno));
        return;
    }
    fs::create_directories(small / "img/320x240");
    WriteFile(small / "tovrik.sav", previousFile);
    if (chdir((small / "img/320x240").c_str()) != 0) {
        std::fprintf(stderr, "can't enter the small file system");
        return;
    }
    // Fill what is left: whole blocks, then single bytes until not one more goes in.
    const int filler = open((small / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    static const char block[4096] = {};
    while (write(filler, block, sizeof block) == static_cast<ssize_t>(sizeof block)) {
    }
    while (write(filler, block, 1) == 1) {
    }
    close(filler);
    gameState.board[2][3] = Empty;
    if (SaveGame() != SavedGameNotWritten) {
        std::fprintf(stderr, "a save on a full file system was taken for a whole one");
    } else if (ReadFile(small / "tovrik.sav") != previousFile) {
        std::fprintf(stderr, "the full file system lost the previous file");
    } else if (!TemporaryFiles(small).empty()) {
        std::fprintf(stderr, "the failed save left its temporary file");
    } else {
        fs::remove(small / "filler");
        if (SaveGame() != SavedGameOk || ReadFile(small / "tovrik.sav") != GameFile()) {
            std::fprintf(stderr, "the save after room was made did not write the game");
        }
    }
    umount2(small.c_str(), MNT_DETACH);
}

TEST_F(SaveFaultTest, ASmallFileSystemFilledToTheLastByteKeepsThePreviousFile) {
    fs::create_directory(start / "small");
    const std::string report = InChild(start / "report.txt", SaveOnAFullFileSystem);
    if (report.rfind("SKIP: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6) << "; the file size case stands in";
    }
    EXPECT_EQ(report, "");
}

// Two games that differ: the first with White to move, the second with Black.
void SetUpGame(int which) {
    gameState = GameState{};
    NewGame();
    gameState.board[2 + 2 * which][1] = Empty;
    gameState.turn = 1 + which;
}

// Two games saved in turn, for ever, in a child that is killed at a random moment.
void SaveForEver() {
    GameState games[2];
    for (int i = 0; i < 2; ++i) {
        SetUpGame(i);
        games[i] = gameState;
    }
    for (int i = 0;; i = 1 - i) {
        gameState = games[i];
        SaveGame();
    }
}

TEST_F(SaveFaultTest, AProcessKilledWhileSavingLeavesAWholeFile) {
    // The two files the children write, and the one that was there before them.
    std::string files[3];
    for (int i = 0; i < 2; ++i) {
        SetUpGame(i);
        files[i] = GameFile();
    }
    files[2] = previousFile;
    WriteFile(start / "tovrik.sav", previousFile);

    std::mt19937 random(std::random_device{}());
    const int kills = 150;
    for (int k = 0; k < kills; ++k) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            SaveForEver();
        }
        usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string now = ReadFile(start / "tovrik.sav");
        ASSERT_TRUE(now == files[0] || now == files[1] || now == files[2])
            << "after kill " << k + 1 << " the saved game is \"" << now << "\"";
        GameState loaded = GameState{};
        ASSERT_EQ(ParseSavedGame(now.data(), static_cast<int>(now.size()), &loaded), SavedGameOk);
    }
    // A save killed while its new file was open leaves that file under a name of its own,
    // until a later save (here, the next child's) finds that its process has ended.
    std::printf("save faults: %d children killed while saving, %zu temporary files left\n", kills,
                TemporaryFiles(start).size());
    // The next save removes what is left, and leaves none of its own.
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

TEST_F(SaveFaultTest, TwoGamesSavingInOneDirectoryAtOnceEachWriteAWholeFile) {
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        SetUpGame(i);
        files[i] = GameFile();
    }
    WriteFile(start / "tovrik.sav", previousFile);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        std::fflush(stdout);
        children[i] = fork();
        if (children[i] == 0) {
            std::freopen("/dev/null", "w", stdout);
            SetUpGame(i);
            for (int save = 0; save < 300; ++save) {
                if (SaveGame() != SavedGameOk) {
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        }
    }
    // While they save, every look at the file finds one whole game.
    int statuses[2] = {0, 0};
    bool ended[2] = {false, false};
    bool whole = true;
    for (int looks = 1; !ended[0] || !ended[1]; ++looks) {
        const std::string now = ReadFile(start / "tovrik.sav");
        if (whole && now != files[0] && now != files[1] && now != previousFile) {
            ADD_FAILURE() << "look " << looks << " found \"" << now << "\"";
            whole = false;
        }
        for (int i = 0; i < 2; ++i) {
            ended[i] = ended[i] || waitpid(children[i], &statuses[i], WNOHANG) == children[i];
        }
    }
    for (int status : statuses) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a game's save failed while the other one saved (status " << status << ")";
    }
    const std::string last = ReadFile(start / "tovrik.sav");
    EXPECT_TRUE(last == files[0] || last == files[1]) << last;
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

// A link put at the temporary file's name just before the save creates it (a leftover of
// another program, or one planted there) is not followed: the file it leads to keeps its
// contents, and the save goes on under another name.
TEST_F(SaveFaultTest, ALinkAtTheTemporaryNameIsNotFollowed) {
    WriteFile(start / "tovrik.sav", previousFile);
    WriteFile(start / "precious.txt", "not a saved game");
    faults.linkBeforeCreate = (start / "precious.txt").string();
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_EQ(ReadFile(start / "precious.txt"), "not a saved game");
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile());
    ASSERT_GE(faults.created.size(), 2u) << "the save did not try another name";
    // The link is not the save's to remove.
    EXPECT_TRUE(fs::is_symlink(faults.created[0]));
}

// A "tovrik.sav" that is a link keeps leading to the game: the file it leads to is replaced,
// with the new file made beside it, and the link stays as the player made it.
TEST_F(SaveFaultTest, ALinkedSavedGameIsReplacedWhereTheLinkLeads) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // link, what it leads to
        const char* game;                                       // the file that holds the game
        bool existing;
    } cases[] = {
        {"a relative link into another directory",
         {{"tovrik.sav", "saves/game.sav"}},
         "saves/game.sav",
         true},
        {"an absolute link", {{"tovrik.sav", "@saves/game.sav"}}, "saves/game.sav", true},
        {"a link to a link that counts from its own directory",
         {{"tovrik.sav", "saves/hop"}, {"saves/hop", "../kept/game.sav"}},
         "kept/game.sav",
         true},
        {"a link to a file not made yet",
         {{"tovrik.sav", "saves/new.sav"}},
         "saves/new.sav",
         false},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"saves", "kept"}) {
            fs::remove_all(start / folder);
            fs::create_directory(start / folder);
        }
        fs::remove(start / "tovrik.sav");
        if (c.existing) {
            WriteFile(start / c.game, previousFile);
        }
        for (const auto& [link, target] : c.links) {
            const std::string to = target[0] == '@' ? (start / (target + 1)).string() : target;
            fs::create_symlink(to, start / link);
        }
        faults.created.clear();
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << c.name;
        EXPECT_EQ(ReadFile(start / c.game), GameFile()) << c.name;
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(start / link)) << c.name << ": " << link;
        }
        ASSERT_EQ(faults.created.size(), 1u) << c.name;
        EXPECT_TRUE(fs::equivalent(fs::path(faults.created[0]).parent_path(),
                                   (start / c.game).parent_path()))
            << c.name << ": the new file was made at " << faults.created[0];
        for (const char* folder : {".", "saves", "kept"}) {
            EXPECT_EQ(TemporaryFiles(start / folder), std::vector<std::string>{})
                << c.name << " in " << folder;
        }
    }
}

TEST_F(SaveFaultTest, TheNewFileKeepsTheOldOnesPermissionBits) {
    const mode_t previousMask = umask(027);
    // -1: no old file; the new one gets what the file creation mask leaves of 0666.
    for (int mode : {0600, 0640, 0664, 0604, -1}) {
        fs::remove(start / "tovrik.sav");
        if (mode >= 0) {
            WriteFile(start / "tovrik.sav", previousFile);
            chmod((start / "tovrik.sav").c_str(), mode);
        }
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << mode;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << mode;
        EXPECT_EQ(ModeOf(start / "tovrik.sav"), mode >= 0 ? mode : 0640) << std::oct << mode;
    }
    umask(previousMask);
}

// --- Permissions that count: a child that is not root -------------------------------------

// The user the children become when the tests run as root, so that permissions hold for them.
struct Unprivileged {
    uid_t user;
    gid_t group;
    bool found;
};

Unprivileged Nobody() {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return {0, 0, false};
    }
    return {nobody->pw_uid, nobody->pw_gid, true};
}

// In the child: gives up root, if the test has it. Returns an empty text or what failed.
std::string DropPrivileges(const Unprivileged& to) {
    if (geteuid() != 0) {
        return "";
    }
    if (!to.found) {
        return "no user \"nobody\"";
    }
    if (setgroups(0, nullptr) != 0 || setgid(to.group) != 0 || setuid(to.user) != 0) {
        return std::string("can't become \"nobody\": ") + std::strerror(errno);
    }
    return geteuid() != 0 ? "" : "still root";
}

// Who saves, and over whose file: the player ("nobody" when the tests run as root, otherwise
// the user who runs them) or root.
enum Who { ThePlayer, Root };

// What else holds the old file besides the name "tovrik.sav".
enum Kept {
    Alone,
    SecondLink,  // a hard link "linked.sav"
    MountedOver, // "mounted.sav", mounted onto "tovrik.sav" (as a container is given a file)
};

struct SaveCase {
    const char* id;
    const char* name;
    mode_t directory; // of the start directory
    mode_t file;      // of the old "tovrik.sav"
    Who owner;        // of the old "tovrik.sav"
    Who saver;
    Kept kept;
    const char* report;
    bool saved;    // the game is in the file
    bool sameFile; // written over in place rather than replaced by a new file
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

const SaveCase saveCases[] = {
    {"ReadOnlyFile", "a read-only file in a writable directory", 0777, 0444, ThePlayer, ThePlayer,
     Alone, "-3 Failed!\n", false, true},
    {"ReadOnlyFileAndDirectory", "a read-only file in a read-only directory", 0555, 0444, ThePlayer,
     ThePlayer, Alone, "-3 Failed!\n", false, true},
    {"ReadOnlyDirectory", "a writable file in a directory that takes no new file", 0555, 0666,
     ThePlayer, ThePlayer, Alone, "1 OK!\n", true, true},
    {"WritableFileAndDirectory", "a writable file in a writable directory", 0777, 0666, ThePlayer,
     ThePlayer, Alone, "1 OK!\n", true, false},
    {"RootSavesOverThePlayersFile", "root saves over the player's file", 0755, 0644, ThePlayer,
     Root, Alone, "1 OK!\n", true, false},
    {"AnotherUsersFile", "the player saves over another user's writable file", 0777, 0666, Root,
     ThePlayer, Alone, "1 OK!\n", true, true},
    {"AnotherUsersFileInAStickyDirectory",
     "the player saves over another user's writable file in a sticky directory", 01777, 0666, Root,
     ThePlayer, Alone, "1 OK!\n", true, true},
    {"BindMountedFile", "a file mounted onto \"tovrik.sav\"", 0777, 0666, ThePlayer, ThePlayer,
     MountedOver, "1 OK!\n", true, true},
    {"SecondHardLink", "a file with a second hard link", 0777, 0666, ThePlayer, ThePlayer,
     SecondLink, "1 OK!\n", true, true},
};

// In the child: gives it a mount namespace of its own and mounts `file` onto `onto` there.
// Returns an empty text or what failed.
std::string MountOver(const fs::path& file, const fs::path& onto) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("no bind mount here: ") + std::strerror(errno);
    }
    return "";
}

class SaveAsUserTest : public SaveFaultTest, public testing::WithParamInterface<SaveCase> {};

// The save as the player or as root, over a file of either, with the permissions of the file
// and its directory, and with the file known by another name too. Whatever happens, the file
// keeps its owner, group and permission bits, and every name of it leads to one file.
TEST_P(SaveAsUserTest, TheFileKeepsItsOwnerAndEveryName) {
    const SaveCase& c = GetParam();
    const bool root = geteuid() == 0;
    if (!root && (c.owner == Root || c.saver == Root || c.kept == MountedOver)) {
        GTEST_SKIP() << "needs the tests to run as root: " << c.name;
    }
    const Unprivileged nobody = Nobody();
    if (root && !nobody.found) {
        GTEST_SKIP() << "no user \"nobody\"";
    }
    const uid_t playerUser = root ? nobody.user : geteuid();
    const gid_t playerGroup = root ? nobody.group : getegid();
    const uid_t ownerUser = c.owner == Root ? 0 : playerUser;
    const gid_t ownerGroup = c.owner == Root ? 0 : playerGroup;

    WriteFile(start / "tovrik.sav", previousFile);
    if (c.kept == SecondLink) {
        fs::create_hard_link(start / "tovrik.sav", start / "linked.sav");
    }
    if (c.kept == MountedOver) {
        WriteFile(start / "mounted.sav", previousFile);
    }
    // The file that holds the game as the saving child sees "tovrik.sav".
    const fs::path game = start / (c.kept == MountedOver ? "mounted.sav" : "tovrik.sav");
    ASSERT_EQ(chown(game.c_str(), ownerUser, ownerGroup), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(game.c_str(), c.file), 0);
    struct stat before = {};
    stat(game.c_str(), &before);
    chmod(start.c_str(), c.directory);
    const std::string report = InChild(start / "img/report.txt", [&] {
        std::string problem;
        if (c.kept == MountedOver) {
            problem = MountOver(game, start / "tovrik.sav");
        }
        if (problem.empty() && c.saver == ThePlayer) {
            problem = DropPrivileges(nobody);
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "SKIP: %s", problem.c_str());
            return;
        }
        testing::internal::CaptureStdout();
        const int result = SaveGame();
        std::fprintf(stderr, "%d %s", result, testing::internal::GetCapturedStdout().c_str());
    });
    chmod(start.c_str(), 0755);
    if (report.rfind("SKIP: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(ReadFile(game), c.saved ? GameFile() : previousFile);
    struct stat after = {};
    stat(game.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
    EXPECT_EQ(after.st_uid, ownerUser);
    EXPECT_EQ(after.st_gid, ownerGroup);
    EXPECT_EQ(ModeOf(game), static_cast<int>(c.file));
    if (c.kept == SecondLink) {
        EXPECT_TRUE(fs::equivalent(start / "linked.sav", game)) << "the file was split";
        EXPECT_EQ(ReadFile(start / "linked.sav"), ReadFile(game));
    }
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SaveFault, SaveAsUserTest, testing::ValuesIn(saveCases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.id);
                         });

// A rename that the system refuses although the old file may be written (another user's file
// in a sticky directory, a file mounted in place) has the game written over the old file.
TEST_F(SaveFaultTest, ARefusedRenameWritesTheFileInPlace) {
    for (int error : {EPERM, EBUSY}) {
        WriteFile(start / "tovrik.sav", previousFile);
        struct stat before = {};
        stat((start / "tovrik.sav").c_str(), &before);
        faults.renameError = error;
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << std::strerror(error);
        EXPECT_EQ(output, "OK!\n") << std::strerror(error);
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << std::strerror(error);
        struct stat after = {};
        stat((start / "tovrik.sav").c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << std::strerror(error);
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << std::strerror(error);
    }
}

// The rename is on the disk only once the directory is: when the storage does not take the
// directory, the save says that it failed (in a browser the new name would be lost with the
// page). A file system that cannot force a directory to disk at all saves as well as it can.
TEST_F(SaveFaultTest, TheDirectoryNotReachingTheDiskFailsTheSave) {
    struct Case {
        int error;
        int result;
        const char* output;
    };
    for (const Case& c :
         {Case{EIO, SavedGameNotWritten, "Failed!\n"},
          Case{ENOSPC, SavedGameNotWritten, "Failed!\n"}, Case{EINVAL, SavedGameOk, "OK!\n"}}) {
        WriteFile(start / "tovrik.sav", previousFile);
        faults.fsyncDirectoryError = c.error;
        std::string output;
        EXPECT_EQ(SaveQuietly(output), c.result) << std::strerror(c.error);
        EXPECT_EQ(output, c.output) << std::strerror(c.error);
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << std::strerror(c.error);
    }
}

// The id of a process that has ended (and been waited for).
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) {
        std::_Exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// The temporary files that killed saves left beside the saved game are removed by the next
// save; a file of a game still saving stays, and so does everything not named exactly as a
// save names its new file beside that file. Here "tovrik.sav" is a link, and the saved game
// and its new files are where the link leads.
TEST_F(SaveFaultTest, TheNextSaveRemovesWhatKilledSavesLeft) {
    const std::string ended = std::to_string(EndedProcess());
    const pid_t saving = fork();
    if (saving == 0) {
        alarm(60); // ends it should the test not get to killing it
        pause();
        std::_Exit(0);
    }
    const std::string running = std::to_string(saving);
    enum Kind { File, Directory, Link };
    const struct {
        std::string name; // below the start directory
        Kind kind;
        bool removed;
    } entries[] = {
        {"saves/game.sav.tmp-" + ended + "-0", File, true},
        {"saves/game.sav.tmp-" + ended + "-41", File, true},
        {"saves/game.sav.tmp-" + running + "-0", File, false},
        {"saves/game.sav.tmp-" + ended, File, false},
        {"saves/game.sav.tmp-" + ended + "-", File, false},
        {"saves/game.sav.tmp-" + ended + "-1.bak", File, false},
        {"saves/game.sav.tmp-0" + ended + "-1", File, false},
        {"saves/game.sav.tmp-" + ended + "-2", Directory, false},
        {"saves/game.sav.tmp-" + ended + "-3", Link, false},
        {"saves/other.sav.tmp-" + ended + "-0", File, false},
        {"saves/old-game.sav.tmp-" + ended + "-0", File, false},
        {"tovrik.sav.tmp-" + ended + "-0", File, false}, // beside the link, not the game
    };
    fs::create_directory(start / "saves");
    fs::create_symlink("saves/game.sav", start / "tovrik.sav");
    WriteFile(start / "saves/game.sav", previousFile);
    WriteFile(start / "precious.txt", "not a saved game");
    for (const auto& entry : entries) {
        const fs::path path = start / entry.name;
        if (entry.kind == File) {
            WriteFile(path, previousFile.substr(0, 30));
        } else if (entry.kind == Directory) {
            fs::create_directory(path);
        } else {
            fs::create_symlink(start / "precious.txt", path);
        }
    }
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_EQ(ReadFile(start / "saves/game.sav"), GameFile());
    for (const auto& entry : entries) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(start / entry.name)), entry.removed) << entry.name;
    }
    EXPECT_EQ(ReadFile(start / "precious.txt"), "not a saved game");
    kill(saving, SIGKILL);
    waitpid(saving, nullptr, 0);
}

} // namespace
