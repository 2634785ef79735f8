// Saving when the disk will not take the game, and the file as the player keeps it: a write
// stops part-way, the new file cannot be created, forced to disk or renamed, the file system is
// a small one filled to the last byte, the process is killed in the middle of a save, two
// games save in one directory at once. Every time the previous "tovrik.sav" is intact, no
// temporary file is left, and the player is told in the status line that the game was not
// saved. A "tovrik.sav" that is a link keeps leading to the game, the file keeps its owner,
// group, permission bits, access list and user attributes, a file the player may not write or
// that another user planted in a shared directory is left alone, and the game is written over
// the old file in place when a new one cannot take its place (a directory that takes no new
// file, another user's file, a refused rename, a file mounted in place) or must not (a file
// with a second hard link). What killed saves left is removed by the next save, also where the
// game is process 1. Attributes that another process changes while they are copied arrive
// whole, a link never lends its owner the saver's rights nor leads into the kernel's files, and
// an append-only directory is left no new file.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
// that is created is noted, and the faults that are set happen; everything else goes to the
// system.
struct SystemFaults {
    bool watching = false;
    int fsyncError = 0;          // errno of every fsync, 0 for none
    int fsyncDirectoryError = 0; // errno of every fsync of a directory, 0 for none
    int renameError = 0;         // errno of every rename, 0 for none
    int truncateError = 0;       // errno of every ftruncate, 0 for none
    int fallocateError = 0;      // what every posix_fallocate returns, 0 for success
    int fchownError = 0;         // errno of every fchown, 0 for none
    int createError = 0;         // errno of every openat that creates a file, 0 for none
    bool noUnnamedFiles = false; // openat with O_TMPFILE answers EOPNOTSUPP
    int attributeError = 0;      // errno of every fsetxattr, 0 for none
    // Another process changing the attributes of the file that a save reads them from: at the
    // n-th look (0 first) at the attribute "user.grow", it is made growth[n] bytes long; at the
    // n-th look at the list of names, the file is given growth[n] names in all. Looks after the
    // last entry find the last entry's.
    std::vector<int> attributeGrowth;
    std::vector<int> listGrowth;
    int attributeLooks = 0;
    int listLooks = 0;
    // The values that the new files were given for "user.x".
    std::vector<std::string> givenValues;
    // flock with LOCK_EX on a descriptor open only for reading answers EBADF, as on NFS.
    bool locksNeedWriting = false;
    // The files opened for writing (path as openat was given it, in its directory).
    std::vector<std::string> openedForWriting;
    // What the next writes do, one entry each: at most that many bytes taken, or for a
    // negative entry, -errno. Writes after the last entry go to the system.
    std::vector<int> writes;
    // Before the next new file is created or named, a link to this file is put at its name.
    std::string linkBeforeCreate;
    // The new files' paths, with the directory they were made in (an unnamed file's path is
    // that directory's "."), and the names given to unnamed ones.
    std::vector<std::string> created;
    std::vector<std::string> named;
};
static SystemFaults faults;

// The real function `name` of the C library, of type `Function`.
template <typename Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The C library's name of a function that takes a file offset or a file's flags. A build with
// 64-bit file offsets on a 32-bit system (_FILE_OFFSET_BITS=64) calls the ...64 function under
// the plain name: the headers rename it, so the stand-ins below are the ...64 functions there,
// and the real function is found under that name as well.
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
#define OFFSET_FUNCTION(name) name "64"
#else
#define OFFSET_FUNCTION(name) name
#endif

// The path of `path` in the directory `directory`.
static std::string PathAt(int directory, const char* path) {
    std::error_code ignored;
    const fs::path where =
        directory == AT_FDCWD
            ? fs::path(".")
            : fs::read_symlink("/proc/self/fd/" + std::to_string(directory), ignored);
    return path[0] == '/' ? fs::path(path) : where / path;
}

// Puts the link that the test asked for at `name` in `directory`.
static void PlantLink(int directory, const char* name) {
    if (!faults.linkBeforeCreate.empty()) {
        symlinkat(faults.linkBeforeCreate.c_str(), directory, name);
        faults.linkBeforeCreate.clear();
    }
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
    static const auto real = Real<int (*)(int, const char*, int, ...)>(OFFSET_FUNCTION("openat"));
    mode_t mode = 0;
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if ((flags & O_CREAT) != 0 || unnamed) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (faults.watching && (flags & O_ACCMODE) != O_RDONLY) {
        faults.openedForWriting.push_back(PathAt(directory, path));
    }
    if (faults.watching && ((flags & O_CREAT) != 0 || unnamed)) {
        faults.created.push_back(PathAt(directory, path));
        if (faults.createError != 0 || (unnamed && faults.noUnnamedFiles)) {
            errno = faults.createError != 0 ? faults.createError : EOPNOTSUPP;
            return -1;
        }
        if (!unnamed) {
            PlantLink(directory, path);
        }
    }
    return real(directory, path, flags, mode);
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (faults.watching) {
        faults.named.push_back(PathAt(toDirectory, to));
        PlantLink(toDirectory, to);
    }
    return real(fromDirectory, from, toDirectory, to, flags);
}

extern "C" int fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
    static const auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (faults.watching && std::strcmp(name, "user.x") == 0) {
        faults.givenValues.emplace_back(static_cast<const char*>(value), size);
    }
    if (faults.watching && faults.attributeError != 0) {
        errno = faults.attributeError;
        return -1;
    }
    return real(file, name, value, size, flags);
}

// The value that "user.grow" is given at a look: `size` bytes that say where each one stands.
std::string GrownValue(int size) {
    std::string value;
    for (int i = 0; i < size; ++i) {
        value += static_cast<char>('a' + i % 26);
    }
    return value;
}

// The n-th name that the list of names is given: long, so that a few make the list grow much.
std::string GrownName(int n) {
    return "user.grown-" + std::to_string(n) + "-" + std::string(90, 'n');
}

// The entry of `growth` for the look `look`.
int Growth(const std::vector<int>& growth, int look) {
    return growth[std::min(look, static_cast<int>(growth.size()) - 1)];
}

extern "C" ssize_t fgetxattr(int file, const char* name, void* value, size_t size) {
    static const auto real = Real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    static const auto set = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (faults.watching && !faults.attributeGrowth.empty() && std::strcmp(name, "user.grow") == 0) {
        const std::string grown =
            GrownValue(Growth(faults.attributeGrowth, faults.attributeLooks++));
        set(file, name, grown.data(), grown.size(), 0);
    }
    return real(file, name, value, size);
}

extern "C" ssize_t flistxattr(int file, char* list, size_t size) {
    static const auto real = Real<ssize_t (*)(int, char*, size_t)>("flistxattr");
    static const auto set = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (faults.watching && !faults.listGrowth.empty()) {
        const int names = Growth(faults.listGrowth, faults.listLooks++);
        for (int n = 0; n < names; ++n) {
            set(file, GrownName(n).c_str(), "1", 1, 0);
        }
    }
    return real(file, list, size);
}

extern "C" int flock(int file, int operation) {
    static const auto real = Real<int (*)(int, int)>("flock");
    if (faults.watching && faults.locksNeedWriting && (operation & LOCK_EX) != 0 &&
        (fcntl(file, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return real(file, operation);
}

extern "C" int fsync(int file) {
    static const auto real = Real<int (*)(int)>("fsync");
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

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    if (faults.watching && faults.renameError != 0) {
        errno = faults.renameError;
        return -1;
    }
    return real(fromDirectory, from, toDirectory, to);
}

extern "C" ssize_t pwrite(int file, const void* bytes, size_t count, off_t offset) {
    static const auto real =
        Real<ssize_t (*)(int, const void*, size_t, off_t)>(OFFSET_FUNCTION("pwrite"));
    if (faults.watching && !faults.writes.empty()) {
        const int next = faults.writes.front();
        faults.writes.erase(faults.writes.begin());
        if (next < 0) {
            errno = -next;
            return -1;
        }
        count = std::min(count, static_cast<size_t>(next));
    }
    return real(file, bytes, count, offset);
}

extern "C" int ftruncate(int file, off_t length) {
    static const auto real = Real<int (*)(int, off_t)>(OFFSET_FUNCTION("ftruncate"));
    if (faults.watching && faults.truncateError != 0) {
        errno = faults.truncateError;
        return -1;
    }
    return real(file, length);
}

extern "C" int posix_fallocate(int file, off_t offset, off_t length) {
    static const auto real = Real<int (*)(int, off_t, off_t)>(OFFSET_FUNCTION("posix_fallocate"));
    if (faults.watching && faults.fallocateError != 0) {
        return faults.fallocateError;
    }
    return real(file, offset, length);
}

extern "C" int fchown(int file, uid_t user, gid_t group) {
    static const auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
    if (faults.watching && faults.fchownError != 0) {
        errno = faults.fchownError;
        return -1;
    }
    return real(file, user, group);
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

// The same game as previousFile with its rows ending in CRLF, as an editor may leave it: 8
// bytes longer than the file a save writes, so that writing over it in place cuts it.
std::string CrLf(const std::string& file) {
    std::string crlf;
    for (char c : file) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}
const std::string previousCrLf = CrLf(previousFile);

// Ways to make the save impossible to write, each set up by `arrange` and, where the stand-ins
// alone do not, taken back by `restore`. A fault `inPlace` meets the game written over the old
// file itself: the file, with CRLF row ends, has a second name "second.sav".
struct WriteFault {
    const char* name;
    bool inPlace;
    void (*arrange)();
    void (*restore)();
};

rlimit fileSizeLimit;

// A file size limit of 40 bytes: the write stops part-way. The test's own output (captured in
// files) must not end the test, so SIGXFSZ is ignored here; the child of
// AFileSizeLimitFailsTheSaveAndNotTheGame leaves it to the save.
void LimitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    const rlimit limit = {40, fileSizeLimit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

void RestoreFileSize() {
    setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    std::signal(SIGXFSZ, SIG_DFL);
}

const WriteFault writeFaults[] = {
    {"a write stops part-way (a file size limit of 40 bytes)", false, LimitFileSize,
     RestoreFileSize},
    {"the new file cannot be forced to disk", false, [] { faults.fsyncError = EIO; }, nullptr},
    {"the new file cannot be renamed over the old one", false, [] { faults.renameError = EIO; },
     nullptr},
    {"in place: a file size limit of 40 bytes", true, LimitFileSize, RestoreFileSize},
    {"in place: a short write (30 bytes, then EIO)", true,
     [] {
         faults.writes = {30, -EIO};
     },
     nullptr},
    {"in place: a full copy-on-write file system (room made, then not one byte taken)", true,
     [] { faults.writes = {-ENOSPC}; }, nullptr},
    {"in place: a full file system that makes no room (posix_fallocate: ENOSPC)", true,
     [] { faults.fallocateError = ENOSPC; }, nullptr},
    {"in place: the file cannot be cut to its length", true, [] { faults.truncateError = EIO; },
     nullptr},
    {"in place: the file cannot be forced to disk", true, [] { faults.fsyncError = EIO; }, nullptr},
};

// The file that `fault` finds in the start directory.
const std::string& PreviousFor(const WriteFault& fault) {
    return fault.inPlace ? previousCrLf : previousFile;
}

// Puts the file that `fault` finds into the start directory.
void PutPrevious(const fs::path& start, const WriteFault& fault) {
    fs::remove(start / "second.sav");
    WriteFile(start / "tovrik.sav", PreviousFor(fault));
    if (fault.inPlace) {
        fs::create_hard_link(start / "tovrik.sav", start / "second.sav");
    }
}

// The same, and sets the fault up.
void Arrange(const fs::path& start, const WriteFault& fault) {
    PutPrevious(start, fault);
    fault.arrange();
}

// Takes the fault back; the file stays as it is.
void Restore(const WriteFault& fault) {
    if (fault.restore != nullptr) {
        fault.restore();
    }
    faults = SystemFaults{};
}

// The failed save kept the previous game under every name of the file, and left nothing.
void ExpectPreviousKept(const fs::path& start, const WriteFault& fault) {
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), PreviousFor(fault)) << fault.name;
    if (fault.inPlace) {
        EXPECT_TRUE(fs::equivalent(start / "tovrik.sav", start / "second.sav")) << fault.name;
    }
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << fault.name;
}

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
        Arrange(start, fault);
        settings.menuSelection = SaveGameItem;
        QueueKeys({SDLK_RETURN});
        testing::internal::CaptureStdout();
        faults.watching = true;
        RunGameMenu();
        faults.watching = false;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Save Game: Failed!\n")
            << fault.name;
        ExpectPreviousKept(start, fault);
        EXPECT_TRUE(StatusShows("Game not saved!")) << fault.name;
        // The game goes on: the next save, once the disk takes it, writes the game.
        Restore(fault);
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
        Arrange(start, fault);
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameNotWritten) << fault.name;
        EXPECT_EQ(output, "Failed!\n") << fault.name;
        ExpectPreviousKept(start, fault);
        Restore(fault);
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

// A write stopped part-way by a file size limit, in a child whose SIGXFSZ ends it unless the
// save ignores the signal: the save fails, the game goes on, and the signal is as it was.
TEST_F(SaveFaultTest, AFileSizeLimitFailsTheSaveAndNotTheGame) {
    for (const WriteFault& fault : writeFaults) {
        if (fault.arrange != LimitFileSize) {
            continue;
        }
        PutPrevious(start, fault);
        const std::string report = InChild(start / "report.txt", [&] {
            fault.arrange();
            std::signal(SIGXFSZ, SIG_DFL);
            if (SaveGame() != SavedGameNotWritten) {
                std::fprintf(stderr, "a save cut off at 40 bytes was taken for a whole one");
            }
            struct sigaction after = {};
            sigaction(SIGXFSZ, nullptr, &after);
            if (after.sa_handler != SIG_DFL) {
                std::fprintf(stderr, "the save left SIGXFSZ changed");
            }
        });
        EXPECT_EQ(report, "") << fault.name;
        ExpectPreviousKept(start, fault);
    }
}

// In a child: mounts a small file system of its own (tmpfs with `options`, in a private mount
// namespace) at `small`, puts a start directory with the previous file into it and enters its
// picture directory. Returns an empty text, "SKIP: <reason>" where mounting is not permitted, or
// what failed.
std::string EnterSmallFileSystem(const fs::path& small, const char* options) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tovrik-test", small.c_str(), "tmpfs", 0, options) != 0) {
        return std::string("SKIP: no mount here (") + std::strerror(errno) + ")";
    }
    fs::create_directories(small / "img/320x240");
    WriteFile(small / "tovrik.sav", previousFile);
    return chdir((small / "img/320x240").c_str()) == 0 ? "" : "can't enter the small file system";
}

// The path of the small file system, seen from the picture directory the test is in.
fs::path SmallFileSystem() {
    return fs::current_path().parent_path().parent_path() / "small";
}

// A small file system filled to the last byte: the save fails, the old file stays; once there
// is room again the save goes through.
void SaveOnAFullFileSystem() {
    const fs::path small = SmallFileSystem();
    const std::string problem = EnterSmallFileSystem(small, "size=64k");
    if (!problem.empty()) {
        std::fprintf(stderr, "%s", problem.c_str());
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

// A small file system with every inode taken (by empty files): no new file can be made there at
// all, and the game is written over the old file in place.
void SaveWithNoInodeLeft() {
    const fs::path small = SmallFileSystem();
    const std::string problem = EnterSmallFileSystem(small, "size=64k,nr_inodes=32");
    if (!problem.empty()) {
        std::fprintf(stderr, "%s", problem.c_str());
        return;
    }
    struct stat before = {};
    stat((small / "tovrik.sav").c_str(), &before);
    int file = 0;
    int error = 0;
    for (int i = 0; file >= 0 && i < 100; ++i) {
        file = open((small / ("empty-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600);
        error = errno;
        close(file);
    }
    struct stat after = {};
    if (file >= 0 || error != ENOSPC) {
        std::fprintf(stderr, "the inodes did not run out (%s)", std::strerror(error));
    } else if (SaveGame() != SavedGameOk || ReadFile(small / "tovrik.sav") != GameFile()) {
        std::fprintf(stderr, "the save with no inode left did not write the game");
    } else if (stat((small / "tovrik.sav").c_str(), &after) != 0 || after.st_ino != before.st_ino) {
        std::fprintf(stderr, "the game was not written in place");
    }
    umount2(small.c_str(), MNT_DETACH);
}

TEST_F(SaveFaultTest, ASmallFileSystemKeepsThePreviousFileOrHasItWrittenInPlace) {
    const struct {
        const char* name;
        void (*save)();
    } cases[] = {
        {"filled to the last byte", SaveOnAFullFileSystem},
        {"no inode left", SaveWithNoInodeLeft},
    };
    fs::create_directory(start / "small");
    for (const auto& c : cases) {
        const std::string report = InChild(start / "report.txt", c.save);
        if (report.rfind("SKIP: ", 0) == 0) {
            GTEST_SKIP() << report.substr(6) << "; the file size case stands in";
        }
        EXPECT_EQ(report, "") << c.name;
    }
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

// The seed of the random kills: TOVRIK_SAVE_SEED replays a run's kills, otherwise a new seed.
unsigned long long KillSeed() {
    const char* given = std::getenv("TOVRIK_SAVE_SEED");
    if (given != nullptr) {
        return std::strtoull(given, nullptr, 10);
    }
    std::random_device device;
    return (static_cast<unsigned long long>(device()) << 32) | device();
}

// Children that save two games in turn, each killed at a random moment within 20 ms, with the
// new files made unnamed and, as where the file system makes no unnamed files, named: after
// every kill the file is one whole game, and the next save leaves no new file behind.
TEST_F(SaveFaultTest, AProcessKilledWhileSavingLeavesAWholeFile) {
    // The two files the children write, and the one that was there before them.
    std::string files[3];
    for (int i = 0; i < 2; ++i) {
        SetUpGame(i);
        files[i] = GameFile();
    }
    files[2] = previousFile;
    WriteFile(start / "tovrik.sav", previousFile);

    const unsigned long long seed = KillSeed();
    std::printf("save faults: kills from seed %llu (TOVRIK_SAVE_SEED=%llu replays them)\n", seed,
                seed);
    std::mt19937_64 random(seed);
    const int kills = 150;
    for (const bool unnamed : {true, false}) {
        const char* way = unnamed ? "unnamed new files" : "named new files";
        for (int k = 0; k < kills; ++k) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                std::freopen("/dev/null", "w", stdout);
                faults.noUnnamedFiles = !unnamed;
                faults.watching = true;
                SaveForEver();
            }
            usleep(std::uniform_int_distribution<int>(0, 20000)(random));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const std::string now = ReadFile(start / "tovrik.sav");
            ASSERT_TRUE(now == files[0] || now == files[1] || now == files[2])
                << way << ": after kill " << k + 1 << " the saved game is \"" << now << "\"";
            GameState loaded = GameState{};
            ASSERT_EQ(ParseSavedGame(now.data(), static_cast<int>(now.size()), &loaded),
                      SavedGameOk);
        }
        // A save killed once its new file had a name leaves it, until a later save (here, the
        // next child's) finds that no save holds it.
        std::printf("save faults: %d children killed while saving, %s, %zu new files left\n", kills,
                    way, TemporaryFiles(start).size());
        // The next save removes what is left, and leaves none of its own.
        faults.noUnnamedFiles = !unnamed;
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << way;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << way;
    }
}

// Runs `body` as process 1 of a process-id namespace of its own (as in a container or a
// sandbox), in a grandchild of the test. Returns what it reports, as InChild does; "SKIP:
// <reason>" where the machine gives no such namespace.
std::string AsProcessOne(const fs::path& report, const std::function<void()>& body) {
    return InChild(report, [&] {
        if (unshare(CLONE_NEWPID) != 0) {
            std::fprintf(stderr, "SKIP: no process-id namespace here (%s)", std::strerror(errno));
            return;
        }
        const pid_t one = fork();
        if (one == 0) {
            if (getpid() != 1) {
                std::fprintf(stderr, "the child is process %d, not 1", getpid());
            } else {
                body();
            }
            std::fflush(stderr);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(one, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "process 1 ended with status %d", status);
        }
    });
}

// The game as process 1, which always runs: the new files that its killed saves left are
// removed by its next save, and names taken under its foreseeable number (by another user, or
// by anything that a save does not remove) do not keep a new file from the old one's place.
TEST_F(SaveFaultTest, AGameThatIsProcessOneLeavesNothingBehind) {
    const struct {
        const char* name;
        bool existing;    // an old file is there
        bool directories; // the names are taken by directories, which a save never removes
    } cases[] = {
        {"leftovers of killed saves as process 1", true, false},
        {"the names of process 1 taken", true, true},
        {"the names of process 1 taken, and no old file", false, true},
    };
    for (const auto& c : cases) {
        fs::remove(start / "tovrik.sav");
        std::vector<fs::path> taken;
        for (int i = 0; i < 200; ++i) {
            taken.push_back(start / ("tovrik.sav.tmp-1-" + std::to_string(i)));
            fs::remove(taken.back());
            if (c.directories) {
                fs::create_directory(taken.back());
            } else {
                WriteFile(taken.back(), previousFile.substr(0, 30));
            }
        }
        struct stat before = {};
        if (c.existing) {
            WriteFile(start / "tovrik.sav", previousFile);
            stat((start / "tovrik.sav").c_str(), &before);
        }
        const std::string report = AsProcessOne(start / "report.txt", [] {
            if (SaveGame() != SavedGameOk) {
                std::fprintf(stderr, "the save failed");
            }
        });
        if (report.rfind("SKIP: ", 0) == 0) {
            GTEST_SKIP() << report.substr(6);
        }
        EXPECT_EQ(report, "") << c.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << c.name;
        struct stat after = {};
        stat((start / "tovrik.sav").c_str(), &after);
        EXPECT_TRUE(!c.existing || after.st_ino != before.st_ino)
            << c.name << ": written in place rather than replaced";
        EXPECT_EQ(TemporaryFiles(start).size(), c.directories ? taken.size() : 0u) << c.name;
        for (const fs::path& name : taken) {
            fs::remove(name);
        }
    }
}

// Two games that save 300 times each in one directory at once, with unnamed and with named new
// files: every look at the file finds one whole game, and every save succeeds (neither takes the
// other's new file for a leftover).
TEST_F(SaveFaultTest, TwoGamesSavingInOneDirectoryAtOnceEachWriteAWholeFile) {
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        SetUpGame(i);
        files[i] = GameFile();
    }
    for (const bool unnamed : {true, false}) {
        const char* way = unnamed ? "unnamed new files" : "named new files";
        WriteFile(start / "tovrik.sav", previousFile);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            std::fflush(stdout);
            children[i] = fork();
            if (children[i] == 0) {
                std::freopen("/dev/null", "w", stdout);
                faults.noUnnamedFiles = !unnamed;
                faults.watching = true;
                SetUpGame(i);
                for (int save = 0; save < 300; ++save) {
                    faults.created.clear();
                    if (SaveGame() != SavedGameOk) {
                        std::_Exit(1);
                    }
                }
                std::_Exit(0);
            }
        }
        int statuses[2] = {0, 0};
        bool ended[2] = {false, false};
        bool whole = true;
        for (int looks = 1; !ended[0] || !ended[1]; ++looks) {
            const std::string now = ReadFile(start / "tovrik.sav");
            if (whole && now != files[0] && now != files[1] && now != previousFile) {
                ADD_FAILURE() << way << ": look " << looks << " found \"" << now << "\"";
                whole = false;
            }
            for (int i = 0; i < 2; ++i) {
                ended[i] = ended[i] || waitpid(children[i], &statuses[i], WNOHANG) == children[i];
            }
        }
        for (int status : statuses) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << way << ": a game's save failed while the other one saved (status " << status
                << ")";
        }
        const std::string last = ReadFile(start / "tovrik.sav");
        EXPECT_TRUE(last == files[0] || last == files[1]) << way << ": " << last;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << way;
    }
}

// A link put at the new file's name just before the save makes it under that name (a leftover
// of another program, or one planted there) is not followed: the file it leads to keeps its
// contents, and the save goes on under another name. The name is given when the file is made,
// or once it is whole where the file system makes unnamed files.
TEST_F(SaveFaultTest, ALinkAtTheNewFilesNameIsNotFollowed) {
    for (const bool unnamed : {true, false}) {
        const char* way = unnamed ? "unnamed new file" : "named new file";
        faults = SystemFaults{};
        faults.noUnnamedFiles = !unnamed;
        WriteFile(start / "tovrik.sav", previousFile);
        WriteFile(start / "precious.txt", "not a saved game");
        faults.linkBeforeCreate = (start / "precious.txt").string();
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << way;
        EXPECT_EQ(ReadFile(start / "precious.txt"), "not a saved game") << way;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << way;
        // The planted link is not the save's to remove.
        const std::vector<std::string>& names = unnamed ? faults.named : faults.created;
        ASSERT_EQ(names.size(), unnamed ? 2u : 3u) << way << ": the save did not try another name";
        EXPECT_TRUE(fs::is_symlink(names[unnamed ? 0 : 1])) << way;
        fs::remove(names[unnamed ? 0 : 1]);
    }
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
        {"a link through a linked directory",
         {{"tovrik.sav", "box/game.sav"}, {"box", "saves"}},
         "saves/game.sav",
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

// The file keeps its permission bits, whether a new file takes its place or the game is written
// over it in place (here for its second name); set-id bits come off on either way.
TEST_F(SaveFaultTest, TheFileKeepsItsPermissionBitsButNoSetIdBits) {
    const mode_t previousMask = umask(027);
    const struct {
        int mode; // -1: no old file; the new one gets what the file creation mask leaves of 0666
        bool inPlace;
        int expected;
    } cases[] = {
        {0600, false, 0600}, {0640, false, 0640}, {0664, false, 0664},
        {0604, false, 0604}, {-1, false, 0640},   {06754, false, 0754},
        {0640, true, 0640},  {06666, true, 0666}, {02670, true, 0670},
    };
    for (const auto& c : cases) {
        fs::remove(start / "tovrik.sav");
        fs::remove(start / "second.sav");
        if (c.mode >= 0) {
            WriteFile(start / "tovrik.sav", previousFile);
            chmod((start / "tovrik.sav").c_str(), c.mode);
        }
        if (c.inPlace) {
            fs::create_hard_link(start / "tovrik.sav", start / "second.sav");
        }
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << std::oct << c.mode;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << std::oct << c.mode;
        EXPECT_EQ(ModeOf(start / "tovrik.sav"), c.expected) << std::oct << c.mode;
        EXPECT_EQ(fs::exists(start / "second.sav") &&
                      fs::equivalent(start / "tovrik.sav", start / "second.sav"),
                  c.inPlace)
            << std::oct << c.mode;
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

// Runs `operation` (SaveGame or LoadGame) in a child as `who`, once `prepare`, run first and as
// the test's user, has set the child up (it returns an empty text or what failed). Returns
// "<result> <standard output>", or "SKIP: <reason>" where the child could not be set up.
std::string RunAs(const fs::path& start, Who who, int (*operation)(),
                  const std::function<std::string()>& prepare = nullptr) {
    return InChild(start / "img/report.txt", [&] {
        std::string problem = prepare ? prepare() : "";
        if (problem.empty() && who == ThePlayer) {
            problem = DropPrivileges(Nobody());
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "SKIP: %s", problem.c_str());
            return;
        }
        testing::internal::CaptureStdout();
        const int result = operation();
        std::fprintf(stderr, "%d %s", result, testing::internal::GetCapturedStdout().c_str());
    });
}

// What else holds the old file besides the name "tovrik.sav".
enum Kept {
    Alone,
    SecondLink,  // a hard link "linked.sav"
    MountedOver, // "mounted.sav", mounted onto "tovrik.sav" (as a container is given a file)
    MountedIntoReadOnly, // the same, and the start directory mounted read-only (a container
                         // run read-only with its saved game mounted writable)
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
    {"WritableFileInAReadOnlyFileSystem",
     "root saves into a read-only directory with a writable file mounted in (EROFS)", 0755, 0644,
     ThePlayer, Root, MountedIntoReadOnly, "1 OK!\n", true, true},
};

// In the child: gives it a mount namespace of its own and mounts `file` onto `onto` there; with
// `readOnly`, the directory that holds `onto` is then mounted read-only over itself, the file
// mounted in staying writable, and the child enters its picture directory through the new
// mount. Returns an empty text or what failed.
std::string MountOver(const fs::path& file, const fs::path& onto, bool readOnly) {
    const fs::path directory = onto.parent_path();
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(file.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        (readOnly &&
         (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
          mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
              0))) {
        return std::string("no bind mount here: ") + std::strerror(errno);
    }
    if (readOnly && chdir((directory / "img/320x240").c_str()) != 0) {
        return std::string("can't enter the read-only start directory: ") + std::strerror(errno);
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
    const bool mounted = c.kept == MountedOver || c.kept == MountedIntoReadOnly;
    if (!root && (c.owner == Root || c.saver == Root || mounted)) {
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
    if (mounted) {
        WriteFile(start / "mounted.sav", previousFile);
    }
    // The file that holds the game as the saving child sees "tovrik.sav".
    const fs::path game = start / (mounted ? "mounted.sav" : "tovrik.sav");
    ASSERT_EQ(chown(game.c_str(), ownerUser, ownerGroup), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(game.c_str(), c.file), 0);
    struct stat before = {};
    stat(game.c_str(), &before);
    chmod(start.c_str(), c.directory);
    const std::string report = RunAs(start, c.saver, SaveGame, [&] {
        return mounted ? MountOver(game, start / "tovrik.sav", c.kept == MountedIntoReadOnly) : "";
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

// A name that leaves no room for the temporary file's ending within the system's limit.
const std::string longName = std::string(250, 'g') + ".sav";

// Where no new file can take the old one's place although the old file may be written, the
// game is written over the old file: a rename that the system refuses (another user's file in
// a sticky directory, a file mounted in place), a new file that cannot be made beside the old
// one (here a name too long for it; a read-only file system and a directory that takes no new
// file are among the cases of who saves over whose file). Without an old file there is nothing
// to write over: the save fails and makes nothing. Any other failure to make the new file fails
// the save and leaves the old file as it was.
TEST_F(SaveFaultTest, WhereNoNewFileCanTakeTheOldOnesPlaceTheGameIsWrittenInPlace) {
    const struct {
        const char* name;
        int renameError;
        int createError;
        const char* file; // the file that holds the game, where "tovrik.sav" leads
        bool existing;
        int result;
    } cases[] = {
        {"a refused rename (EPERM)", EPERM, 0, "tovrik.sav", true, SavedGameOk},
        {"a refused rename (EBUSY)", EBUSY, 0, "tovrik.sav", true, SavedGameOk},
        {"a new file that cannot be made (ENAMETOOLONG)", 0, 0, longName.c_str(), true,
         SavedGameOk},
        {"no old file, and no new file can be made", 0, 0, longName.c_str(), false,
         SavedGameNotWritten},
        {"the new file: EIO", 0, EIO, "tovrik.sav", true, SavedGameNotWritten},
        {"the new file: EDQUOT", 0, EDQUOT, "tovrik.sav", true, SavedGameNotWritten},
        {"the new file: EMFILE", 0, EMFILE, "tovrik.sav", true, SavedGameNotWritten},
        {"the new file: ENOSPC with inodes left", 0, ENOSPC, "tovrik.sav", true,
         SavedGameNotWritten},
    };
    for (const auto& c : cases) {
        fs::remove(start / "tovrik.sav");
        fs::remove(start / longName);
        if (c.file != std::string("tovrik.sav")) {
            fs::create_symlink(c.file, start / "tovrik.sav");
        }
        struct stat before = {};
        if (c.existing) {
            WriteFile(start / c.file, previousFile);
            stat((start / c.file).c_str(), &before);
        }
        faults.renameError = c.renameError;
        faults.createError = c.createError;
        std::string output;
        EXPECT_EQ(SaveQuietly(output), c.result) << c.name;
        EXPECT_EQ(output, c.result == SavedGameOk ? "OK!\n" : "Failed!\n") << c.name;
        struct stat after = {};
        EXPECT_EQ(stat((start / c.file).c_str(), &after) == 0, c.existing) << c.name;
        if (c.existing) {
            EXPECT_EQ(ReadFile(start / c.file), c.result == SavedGameOk ? GameFile() : previousFile)
                << c.name;
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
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

// A process that holds the file `path` as a save holds its new file, until it is killed. It
// ends by itself after a minute, should the test not get to killing it.
pid_t SaverHolding(const fs::path& path) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    std::fflush(stdout);
    const pid_t saver = fork();
    if (saver == 0) {
        const int file = open(path.c_str(), O_RDONLY);
        const char held = file >= 0 && flock(file, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) {
            std::_Exit(1);
        }
        alarm(60);
        pause();
        std::_Exit(0);
    }
    char held = 'n';
    close(ready[1]);
    if (read(ready[0], &held, 1) != 1 || held != 'y') {
        ADD_FAILURE() << "the saver could not hold " << path;
    }
    close(ready[0]);
    return saver;
}

void EndProcess(pid_t process) {
    kill(process, SIGKILL);
    waitpid(process, nullptr, 0);
}

// The new files that killed saves left beside the saved game are removed by the next save,
// whatever process ids their names carry (one that runs, process 1); one that a running save
// holds stays, and so does everything not named exactly as a save names its new file beside
// that file. Here "tovrik.sav" is a link, and the saved game and its new files are where the
// link leads.
TEST_F(SaveFaultTest, TheNextSaveRemovesWhatKilledSavesLeft) {
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getpid());
    enum Kind { File, Held, Directory, Link };
    const struct {
        std::string name; // below the start directory
        Kind kind;
        bool removed;
    } entries[] = {
        {"saves/game.sav.tmp-" + ended + "-0", File, true},
        {"saves/game.sav.tmp-" + ended + "-41", File, true},
        {"saves/game.sav.tmp-" + running + "-0", File, true},
        {"saves/game.sav.tmp-1-4294967295", File, true},
        {"saves/game.sav.tmp-" + ended + "-7", Held, false},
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
    pid_t saving = -1;
    for (const auto& entry : entries) {
        const fs::path path = start / entry.name;
        if (entry.kind == File || entry.kind == Held) {
            WriteFile(path, previousFile.substr(0, 30));
        } else if (entry.kind == Directory) {
            fs::create_directory(path);
        } else {
            fs::create_symlink(start / "precious.txt", path);
        }
        if (entry.kind == Held) {
            saving = SaverHolding(path);
        }
    }
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_EQ(ReadFile(start / "saves/game.sav"), GameFile());
    for (const auto& entry : entries) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(start / entry.name)), entry.removed) << entry.name;
    }
    EXPECT_EQ(ReadFile(start / "precious.txt"), "not a saved game");
    EndProcess(saving);
}

// --- Other users: tests that need root -----------------------------------------------------

// Why a test that acts as other users cannot run here; empty when it can.
std::string WhyNotAsOtherUsers() {
    if (geteuid() != 0) {
        return "needs the tests to run as root (CI does), to act as other users";
    }
    return Nobody().found ? "" : "no user \"nobody\"";
}

// The owner and group of `path` itself (a link is not followed).
std::pair<uid_t, gid_t> OwnerOf(const fs::path& path) {
    struct stat info = {};
    lstat(path.c_str(), &info);
    return {info.st_uid, info.st_gid};
}

// A user who is neither root nor "nobody", and owns nothing here but what a test gives it.
const uid_t stranger = 4242;

// A first save by another user than the directory's owner gives the file to the directory's
// owner where the saver may (root may): root's first save in the player's start directory
// leaves a file that the player's next save can replace. A player who may not give the file
// away keeps it, and later saves by anyone keep its owner.
TEST_F(SaveFaultTest, AFirstSaveBelongsToTheDirectorysOwner) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    const struct {
        const char* name;
        Who directoryOwner;
        mode_t directory;
        Who savers[2]; // in turn
    } cases[] = {
        {"root saves first in the player's directory, then the player",
         ThePlayer,
         0755,
         {Root, ThePlayer}},
        {"the player saves first in root's shared directory, then root",
         Root,
         0777,
         {ThePlayer, Root}},
    };
    for (const auto& c : cases) {
        fs::remove(start / "tovrik.sav");
        const uid_t owner = c.directoryOwner == Root ? 0 : nobody.user;
        const gid_t group = c.directoryOwner == Root ? 0 : nobody.group;
        ASSERT_EQ(chown(start.c_str(), owner, group), 0) << std::strerror(errno);
        chmod(start.c_str(), c.directory);
        for (int i = 0; i < 2; ++i) {
            SetUpGame(i);
            EXPECT_EQ(RunAs(start, c.savers[i], SaveGame), "1 OK!\n") << c.name << ", save " << i;
            EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile()) << c.name << ", save " << i;
            EXPECT_EQ(OwnerOf(start / "tovrik.sav"), std::make_pair(nobody.user, nobody.group))
                << c.name << ", save " << i;
        }
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
    }
    chown(start.c_str(), 0, 0);
    chmod(start.c_str(), 0755);
}

// In a directory that has the sticky bit and that everyone, or the group, may write, a
// "tovrik.sav" link that another user planted (to a file elsewhere that the saver and the link's
// owner may write) is not followed, nor is a planted link to a directory on the way: the save
// writes nothing and fails, and loading finds no saved game. A link of the saver's own or of the
// directory's owner (root) is followed.
TEST_F(SaveFaultTest, ALinkPlantedInASharedDirectoryIsNotFollowed) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    enum LinkOwner { AnotherUser, TheSaver, TheDirectoryOwner };
    const struct {
        const char* name;
        Who saver;
        LinkOwner owner;    // of the link "tovrik.sav"
        LinkOwner boxOwner; // of the link "box" to the directory "elsewhere" on the way
        bool throughBox;    // "tovrik.sav" leads through "box"
        bool followed;
        mode_t directory = 01777; // of the start directory, whose group is the player's
    } cases[] = {
        {"root, another user's link", Root, AnotherUser, TheSaver, false, false},
        {"the player, another user's link", ThePlayer, AnotherUser, TheSaver, false, false},
        {"root, its own link through another user's link to a directory", Root, TheSaver,
         AnotherUser, true, false},
        {"the player, the player's own link", ThePlayer, TheSaver, TheSaver, false, true},
        {"the player, the directory owner's link", ThePlayer, TheDirectoryOwner, TheSaver, false,
         true},
        {"the player, links of the directory's owner and the player's own", ThePlayer,
         TheDirectoryOwner, TheSaver, true, true},
        {"root, another user's link, in a directory the group may write", Root, AnotherUser,
         TheSaver, false, false, 01770},
        {"the player, another user's link, in a directory the group may write", ThePlayer,
         AnotherUser, TheSaver, false, false, 01770},
        {"the player, the player's own link, in a directory the group may write", ThePlayer,
         TheSaver, TheSaver, false, true, 01770},
    };
    const fs::path elsewhere = start / "elsewhere";
    for (const auto& c : cases) {
        fs::remove_all(elsewhere);
        fs::remove(start / "tovrik.sav");
        fs::remove(start / "box");
        fs::create_directory(elsewhere);
        chmod(elsewhere.c_str(), 0777);
        WriteFile(elsewhere / "precious.sav", previousFile);
        chmod((elsewhere / "precious.sav").c_str(), 0666);
        const auto user = [&](LinkOwner owner) {
            return owner == AnotherUser                            ? stranger
                   : owner == TheDirectoryOwner || c.saver == Root ? 0
                                                                   : nobody.user;
        };
        fs::create_symlink(c.throughBox ? "box/precious.sav" : "elsewhere/precious.sav",
                           start / "tovrik.sav");
        fs::create_symlink("elsewhere", start / "box");
        ASSERT_EQ(lchown((start / "tovrik.sav").c_str(), user(c.owner), user(c.owner)), 0);
        ASSERT_EQ(lchown((start / "box").c_str(), user(c.boxOwner), user(c.boxOwner)), 0);
        ASSERT_EQ(chown(start.c_str(), 0, nobody.group), 0);
        chmod(start.c_str(), c.directory);
        const std::string saved = RunAs(start, c.saver, SaveGame);
        const std::string loaded = RunAs(start, c.saver, LoadGame);
        chown(start.c_str(), 0, 0);
        chmod(start.c_str(), 0755);
        EXPECT_EQ(saved, c.followed ? "1 OK!\n" : "-3 Failed!\n") << c.name;
        EXPECT_EQ(loaded, c.followed ? "1 OK!\n" : "0 Failed!\n") << c.name;
        EXPECT_EQ(ReadFile(elsewhere / "precious.sav"), c.followed ? GameFile() : previousFile)
            << c.name;
        EXPECT_TRUE(fs::is_symlink(start / "tovrik.sav")) << c.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(TemporaryFiles(elsewhere), std::vector<std::string>{}) << c.name;
    }
}

// A hard link is planted as easily: in a directory that everyone may write and that has the
// sticky bit, another user makes "tovrik.sav" a second name of a file elsewhere on the file
// system (anyone may where fs.protected_hardlinks is off; root makes it here). The file is not
// written through it: root's save puts a new file in that name's place, and the player, who
// may not replace root's name there, fails and writes nothing. The file elsewhere is untouched.
TEST_F(SaveFaultTest, AHardLinkPlantedInASharedDirectoryIsNotWrittenThrough) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char* name;
        Who saver;
        bool saved; // the game is in a new file named "tovrik.sav"
    } cases[] = {
        {"root", Root, true},
        {"the player", ThePlayer, false},
    };
    const fs::path elsewhere = start / "elsewhere";
    for (const auto& c : cases) {
        fs::remove_all(elsewhere);
        fs::remove(start / "tovrik.sav");
        fs::create_directory(elsewhere);
        WriteFile(elsewhere / "precious.sav", previousFile);
        chmod((elsewhere / "precious.sav").c_str(), 0666);
        fs::create_hard_link(elsewhere / "precious.sav", start / "tovrik.sav");
        chmod(start.c_str(), 01777);
        const std::string report = RunAs(start, c.saver, SaveGame);
        chmod(start.c_str(), 0755);
        EXPECT_EQ(report, c.saved ? "1 OK!\n" : "-3 Failed!\n") << c.name;
        EXPECT_EQ(ReadFile(elsewhere / "precious.sav"), previousFile) << c.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), c.saved ? GameFile() : previousFile) << c.name;
        EXPECT_EQ(fs::equivalent(start / "tovrik.sav", elsewhere / "precious.sav"), !c.saved)
            << c.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
    }
}

// A new file that another user's running save holds stays; one that no save holds is removed.
TEST_F(SaveFaultTest, AnotherUsersRunningSaveKeepsItsTemporaryFile) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string ended = "tovrik.sav.tmp-" + std::to_string(EndedProcess()) + "-0";
    const std::string running = "tovrik.sav.tmp-" + std::to_string(getpid()) + "-0";
    WriteFile(start / ended, previousFile.substr(0, 30));
    WriteFile(start / running, previousFile.substr(0, 30));
    const pid_t saving = SaverHolding(start / running);
    WriteFile(start / "tovrik.sav", previousFile);
    chmod((start / "tovrik.sav").c_str(), 0666);
    chmod(start.c_str(), 0777);
    EXPECT_EQ(RunAs(start, ThePlayer, SaveGame), "1 OK!\n");
    chmod(start.c_str(), 0755);
    EndProcess(saving);
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile());
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{running});
}

// Where the new file cannot be given the old file's owner, the game is written over the old
// file, whatever the reason (EPERM for a player, EINVAL for an owner that a user namespace does
// not map, EOPNOTSUPP on some FUSE file systems); only an I/O error fails the save.
TEST_F(SaveFaultTest, AnOwnerThatCannotBeGivenHasTheFileWrittenInPlace) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    for (int error : {EPERM, EINVAL, EOPNOTSUPP, EIO}) {
        WriteFile(start / "tovrik.sav", previousFile);
        ASSERT_EQ(chown((start / "tovrik.sav").c_str(), nobody.user, nobody.group), 0);
        struct stat before = {};
        stat((start / "tovrik.sav").c_str(), &before);
        faults.fchownError = error;
        std::string output;
        const bool written = error != EIO;
        EXPECT_EQ(SaveQuietly(output), written ? SavedGameOk : SavedGameNotWritten)
            << std::strerror(error);
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), written ? GameFile() : previousFile)
            << std::strerror(error);
        struct stat after = {};
        stat((start / "tovrik.sav").c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << std::strerror(error);
        EXPECT_EQ(OwnerOf(start / "tovrik.sav"), std::make_pair(nobody.user, nobody.group))
            << std::strerror(error);
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << std::strerror(error);
    }
}

// The attribute `name` of `path` as the system keeps it; empty where it has none.
std::string AttributeOf(const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "" : std::string(value, size);
}

std::string AccessListOf(const fs::path& path) {
    return AttributeOf(path, "system.posix_acl_access");
}

// Runs setfacl with `options` on `path`; whether it succeeded.
bool SetAccessList(const std::string& options, const fs::path& path) {
    std::fflush(stdout);
    return std::system(("setfacl " + options + " '" + path.string() + "' 2>&1").c_str()) == 0;
}

// Why the access-list cases cannot run in `directory`; empty when they can.
std::string WhyNoAccessLists(const fs::path& directory) {
    const fs::path probe = directory / "probe";
    WriteFile(probe, "");
    std::string why;
    if (!SetAccessList("-m u:4242:rw", probe)) {
        why = "setfacl (Debian package acl) is missing, or the file system keeps no access lists";
    } else if (setxattr(probe.c_str(), "user.tovrik", "1", 1, 0) != 0) {
        why = std::string("the file system keeps no user attributes: ") + std::strerror(errno);
    }
    fs::remove(probe);
    return why;
}

// A file with an access list keeps it, and its user attributes, whoever saves: the new file gets
// the same list, so that the rights the list's mask gives named users do not go to the file's
// group. Where the list cannot be given, the game is written over the old file in place. A file
// without a list gets none, even where the directory's default list would give it one.
TEST_F(SaveFaultTest, TheFileKeepsItsAccessListAndAttributes) {
    const std::string why = WhyNoAccessLists(start);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const bool root = geteuid() == 0;
    const Unprivileged nobody = Nobody();
    if (root && !nobody.found) {
        GTEST_SKIP() << "no user \"nobody\"";
    }
    const uid_t playerUser = root ? nobody.user : geteuid();
    const gid_t playerGroup = root ? nobody.group : getegid();
    const std::string note = "the player's note";
    const struct {
        const char* name;
        Who saver;
        bool list;          // the old file has a list; otherwise the directory has a default one
        int attributeError; // of every fsetxattr of the save
        const char* report;
        bool sameFile; // written over in place, or untouched
    } cases[] = {
        {"the player saves", ThePlayer, true, 0, "1 OK!\n", false},
        {"root saves over the player's file", Root, true, 0, "1 OK!\n", false},
        {"the list cannot be given (EOPNOTSUPP)", ThePlayer, true, EOPNOTSUPP, "1 OK!\n", true},
        {"the list cannot be given (EIO)", ThePlayer, true, EIO, "-3 Failed!\n", true},
        {"no room for the attributes a second time (ENOSPC)", ThePlayer, true, ENOSPC, "1 OK!\n",
         true},
        {"no list, in a directory with a default list", ThePlayer, false, 0, "1 OK!\n", false},
    };
    for (const auto& c : cases) {
        if (c.saver == Root && !root) {
            std::printf("skipped \"%s\": needs the tests to run as root\n", c.name);
            continue;
        }
        const fs::path file = start / "tovrik.sav";
        ASSERT_TRUE(SetAccessList("-b", start));
        fs::remove(file);
        WriteFile(file, previousFile);
        ASSERT_EQ(chown(file.c_str(), playerUser, playerGroup), 0);
        chmod(file.c_str(), 0660);
        if (c.list) {
            ASSERT_TRUE(SetAccessList("-m g::---,o::---,u:4242:rw", file));
            ASSERT_EQ(setxattr(file.c_str(), "user.note", note.data(), note.size(), 0), 0);
        } else {
            ASSERT_TRUE(SetAccessList("-d -m u:4242:rw", start));
        }
        const std::string list = AccessListOf(file);
        ASSERT_EQ(list.empty(), !c.list) << c.name;
        struct stat before = {};
        stat(file.c_str(), &before);
        // The saving child inherits the stand-in's fault.
        faults.attributeError = c.attributeError;
        faults.watching = c.attributeError != 0;
        chmod(start.c_str(), 0777);
        const std::string report = RunAs(start, c.saver, SaveGame);
        chmod(start.c_str(), 0755);
        faults = SystemFaults{};
        EXPECT_EQ(report, c.report) << c.name;
        EXPECT_EQ(ReadFile(file), c.report[0] == '1' ? GameFile() : previousFile) << c.name;
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile) << c.name;
        EXPECT_EQ(ModeOf(file), 0660) << c.name;
        EXPECT_EQ(AccessListOf(file), list) << c.name;
        EXPECT_EQ(AttributeOf(file, "user.note"), c.list ? note : "") << c.name;
        EXPECT_EQ(OwnerOf(file), std::make_pair(playerUser, playerGroup)) << c.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
    }
    SetAccessList("-b", start);
}

// In a directory with the sticky bit that everyone, or the group, may write, a "tovrik.sav" that
// a third user made (and lets everyone write) is neither written nor replaced, by the player or
// by root, and is no saved game to load.
TEST_F(SaveFaultTest, AnotherUsersFileInASharedDirectoryIsNeitherWrittenNorLoaded) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    const struct {
        const char* name;
        Who saver;
        mode_t directory; // of the start directory, whose group is the player's
    } cases[] = {
        {"the player, in a directory everyone may write", ThePlayer, 01777},
        {"root, in a directory everyone may write", Root, 01777},
        {"the player, in a directory the group may write", ThePlayer, 01770},
    };
    const fs::path file = start / "tovrik.sav";
    for (const auto& c : cases) {
        WriteFile(file, previousFile);
        ASSERT_EQ(chown(file.c_str(), stranger, stranger), 0);
        chmod(file.c_str(), 0666);
        struct stat before = {};
        stat(file.c_str(), &before);
        ASSERT_EQ(chown(start.c_str(), 0, nobody.group), 0);
        chmod(start.c_str(), c.directory);
        const std::string saved = RunAs(start, c.saver, SaveGame);
        const std::string loaded = RunAs(start, c.saver, LoadGame);
        chown(start.c_str(), 0, 0);
        chmod(start.c_str(), 0755);
        EXPECT_EQ(saved, "-3 Failed!\n") << c.name;
        EXPECT_EQ(loaded, "0 Failed!\n") << c.name;
        EXPECT_EQ(ReadFile(file), previousFile) << c.name;
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(OwnerOf(file), std::make_pair(stranger, static_cast<gid_t>(stranger))) << c.name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << c.name;
    }
}

// Root's first save through the player's link, into a directory of root's that the player may
// write too, leaves a file of the player's, which the player's next save replaces. Where the
// player may make no file there, root makes none either: the save fails.
TEST_F(SaveFaultTest, RootsFirstSaveThroughThePlayersLinkIsThePlayers) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    const struct {
        const char* name;
        mode_t directory; // of root's directory "shared", where the link leads
        bool players;
    } cases[] = {
        {"a directory everyone may write", 0777, true},
        {"a directory everyone may write, with the sticky bit", 01777, true},
        {"a directory only root may write", 0755, false},
    };
    const fs::path shared = start / "shared";
    for (const auto& c : cases) {
        fs::remove_all(shared);
        fs::remove(start / "tovrik.sav");
        fs::create_directory(shared);
        chmod(shared.c_str(), c.directory);
        fs::create_symlink("shared/game.sav", start / "tovrik.sav");
        ASSERT_EQ(lchown((start / "tovrik.sav").c_str(), nobody.user, nobody.group), 0);
        SetUpGame(0);
        EXPECT_EQ(RunAs(start, Root, SaveGame), c.players ? "1 OK!\n" : "-3 Failed!\n") << c.name;
        EXPECT_EQ(fs::exists(shared / "game.sav"), c.players) << c.name;
        if (c.players) {
            EXPECT_EQ(ReadFile(shared / "game.sav"), GameFile()) << c.name;
            EXPECT_EQ(OwnerOf(shared / "game.sav"), std::make_pair(nobody.user, nobody.group))
                << c.name;
            SetUpGame(1);
            EXPECT_EQ(RunAs(start, ThePlayer, SaveGame), "1 OK!\n") << c.name;
            EXPECT_EQ(ReadFile(shared / "game.sav"), GameFile()) << c.name;
        }
        EXPECT_EQ(TemporaryFiles(shared), std::vector<std::string>{}) << c.name;
    }
}

// The names of the user attributes of `path`, in order.
std::vector<std::string> UserAttributesOf(const fs::path& path) {
    char list[8192];
    const ssize_t size = listxattr(path.c_str(), list, sizeof list);
    std::vector<std::string> names;
    for (ssize_t at = 0; at < size; at += std::strlen(list + at) + 1) {
        if (std::strncmp(list + at, "user.", 5) == 0) {
            names.push_back(list + at);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Why the cases of user attributes cannot run in `directory`; empty when they can.
std::string WhyNoUserAttributes(const fs::path& directory) {
    const fs::path probe = directory / "probe";
    WriteFile(probe, "");
    const bool kept = setxattr(probe.c_str(), "user.tovrik", "1", 1, 0) == 0;
    const std::string why =
        kept ? ""
             : std::string("the file system keeps no user attributes: ") + std::strerror(errno);
    fs::remove(probe);
    return why;
}

// Another process may change the old file's attributes while the save copies them. A value, or
// a list of names, that grew between two looks is looked at again in a larger buffer: the new
// file gets the value (or every name) as the last look found it, whole, never bytes of the
// game's memory, and the save replaces the file.
TEST_F(SaveFaultTest, AnAttributeThatGrowsWhileCopiedIsCopiedWhole) {
    const std::string why = WhyNoUserAttributes(start);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char* name;
        std::vector<int> attribute; // the size of "user.grow" at each look
        std::vector<int> list;      // the number of names at each look
    } cases[] = {
        {"a value empty at the first look and 64 bytes long at the next", {0, 64}, {}},
        {"a value 300 bytes longer at every look", {300, 600, 900, 1200, 1500}, {}},
        {"no name at the first look and three at the next", {}, {0, 3}},
        {"three names more at every look", {}, {3, 6, 9, 12}},
    };
    const fs::path file = start / "tovrik.sav";
    for (const auto& c : cases) {
        fs::remove(file);
        WriteFile(file, previousFile);
        if (!c.attribute.empty()) {
            ASSERT_EQ(setxattr(file.c_str(), "user.grow", "old", 3, 0), 0);
        }
        struct stat before = {};
        stat(file.c_str(), &before);
        faults.attributeGrowth = c.attribute;
        faults.listGrowth = c.list;
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << c.name;
        EXPECT_EQ(ReadFile(file), GameFile()) << c.name;
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_NE(after.st_ino, before.st_ino) << c.name << ": not replaced";
        if (!c.attribute.empty()) {
            const int size = Growth(c.attribute, faults.attributeLooks - 1);
            EXPECT_EQ(AttributeOf(file, "user.grow"), GrownValue(size)) << c.name;
            EXPECT_EQ(UserAttributesOf(file), std::vector<std::string>{"user.grow"}) << c.name;
        } else {
            std::vector<std::string> names;
            for (int n = 0; n < Growth(c.list, faults.listLooks - 1); ++n) {
                names.push_back(GrownName(n));
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(UserAttributesOf(file), names) << c.name;
        }
        faults = SystemFaults{};
    }
}

// A real process gives "user.x" 64 bytes, takes it off and gives it an empty value, over and
// over, while the game saves 300 times: every new file is given "user.x" whole (empty or the 64
// bytes) or not at all. A read past the end of a buffer ends the sanitizer build's run.
TEST_F(SaveFaultTest, AnAttributeThatAnotherProcessChangesIsCopiedWhole) {
    const std::string why = WhyNoUserAttributes(start);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const fs::path file = start / "tovrik.sav";
    WriteFile(file, previousFile);
    const std::string value = GrownValue(64);
    std::fflush(stdout);
    const pid_t changer = fork();
    if (changer == 0) {
        alarm(60);
        for (int turn = 0;; ++turn) {
            setxattr(file.c_str(), "user.x", value.data(), value.size(), 0);
            if (turn % 2 == 0) {
                setxattr(file.c_str(), "user.x", "", 0, 0);
            } else {
                removexattr(file.c_str(), "user.x");
            }
        }
    }
    int given = 0;
    for (int save = 0; save < 300 && !HasFailure(); ++save) {
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << "save " << save;
        for (const std::string& v : faults.givenValues) {
            EXPECT_TRUE(v.empty() || v == value)
                << "save " << save << " gave \"user.x\" " << v.size() << " bytes: " << v;
        }
        given += static_cast<int>(faults.givenValues.size());
        faults.givenValues.clear();
    }
    EndProcess(changer);
    std::printf("save faults: \"user.x\" given %d times in 300 saves\n", given);
    EXPECT_EQ(ReadFile(file), GameFile());
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

// The player's file that the player may write but not read, with a user attribute (which only
// a reader may read): the save cannot copy the attribute to a new file, so the game is written
// over the file in place, which keeps the attribute. Without the attribute a new file takes the
// file's place.
TEST_F(SaveFaultTest, AWriteOnlyFileWithAnAttributeIsWrittenInPlace) {
    const std::string why = WhyNoUserAttributes(start);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const bool root = geteuid() == 0;
    const Unprivileged nobody = Nobody();
    if (root && !nobody.found) {
        GTEST_SKIP() << "no user \"nobody\"";
    }
    const uid_t playerUser = root ? nobody.user : geteuid();
    const gid_t playerGroup = root ? nobody.group : getegid();
    const fs::path file = start / "tovrik.sav";
    for (const bool attribute : {true, false}) {
        const char* name = attribute ? "with an attribute" : "without an attribute";
        fs::remove(file);
        WriteFile(file, previousFile);
        if (attribute) {
            ASSERT_EQ(setxattr(file.c_str(), "user.note", "mine", 4, 0), 0);
        }
        ASSERT_EQ(chown(file.c_str(), playerUser, playerGroup), 0);
        ASSERT_EQ(chown(start.c_str(), playerUser, playerGroup), 0);
        chmod(file.c_str(), 0200);
        struct stat before = {};
        stat(file.c_str(), &before);
        EXPECT_EQ(RunAs(start, ThePlayer, SaveGame), "1 OK!\n") << name;
        chown(start.c_str(), 0, 0);
        EXPECT_EQ(ModeOf(file), 0200) << name;
        chmod(file.c_str(), 0600);
        EXPECT_EQ(ReadFile(file), GameFile()) << name;
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, attribute) << name;
        EXPECT_EQ(AttributeOf(file, "user.note"), attribute ? "mine" : "") << name;
        EXPECT_EQ(OwnerOf(file), std::make_pair(playerUser, playerGroup)) << name;
        EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{}) << name;
    }
}

// A leftover is held through a descriptor open for writing, as the locks of a network file
// system need: where flock takes no exclusive lock through a read-only descriptor (a stand-in
// answers EBADF, as NFS does), the leftover of an ended save is still removed.
TEST_F(SaveFaultTest, ALeftoverIsHeldThroughADescriptorOpenForWriting) {
    const std::string leftover = "tovrik.sav.tmp-" + std::to_string(EndedProcess()) + "-0";
    WriteFile(start / leftover, previousFile.substr(0, 30));
    WriteFile(start / "tovrik.sav", previousFile);
    faults.locksNeedWriting = true;
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), GameFile());
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

// Sets or clears the append-only flag of the directory `path`; 0, or the system's errno.
int SetAppendOnly(const fs::path& path, bool on) {
    const int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    int error = 0;
    if (directory < 0 || ioctl(directory, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        error = ioctl(directory, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    if (directory >= 0) {
        close(directory);
    }
    return error;
}

// Keeps the directory `path` append-only while it lives: the test's directory can be removed
// again however the test ends.
struct AppendOnly {
    explicit AppendOnly(const fs::path& path) : path(path), error(SetAppendOnly(path, true)) {}
    ~AppendOnly() { SetAppendOnly(path, false); }
    fs::path path;
    int error;
};

// In an append-only directory (chattr +a) no name can go again: a new file, once named, could
// neither be renamed over the old one nor removed. The save writes the old file in place and
// names nothing; a first save names its unnamed new file as the saved game itself, or, where
// the file system makes no unnamed files, fails and makes nothing. Three saves leave no file
// behind.
TEST_F(SaveFaultTest, AnAppendOnlyDirectoryIsLeftNoNewFile) {
    const fs::path saves = start / "saves";
    fs::create_directory(saves);
    const int error = AppendOnly(saves).error;
    if (error != 0) {
        GTEST_SKIP() << "no append-only directory here (needs root and a file system such as "
                        "ext4): "
                     << std::strerror(error);
    }
    fs::create_symlink("saves/game.sav", start / "tovrik.sav");
    const struct {
        const char* name;
        bool existing;
        bool unnamed; // the file system makes unnamed files
        int result;
    } cases[] = {
        {"an old file", true, true, SavedGameOk},
        {"an old file, no unnamed files", true, false, SavedGameOk},
        {"a first save", false, true, SavedGameOk},
        {"a first save, no unnamed files", false, false, SavedGameNotWritten},
    };
    for (const auto& c : cases) {
        const fs::path file = saves / "game.sav";
        fs::remove(file);
        struct stat before = {};
        if (c.existing) {
            WriteFile(file, previousFile);
            stat(file.c_str(), &before);
        }
        std::vector<std::string> names;
        {
            const AppendOnly appendOnly(saves);
            ASSERT_EQ(appendOnly.error, 0);
            for (int save = 0; save < 3; ++save) {
                SetUpGame(save % 2);
                faults.noUnnamedFiles = !c.unnamed;
                std::string output;
                EXPECT_EQ(SaveQuietly(output), c.result) << c.name << ", save " << save;
            }
            for (const auto& entry : fs::directory_iterator(saves)) {
                names.push_back(entry.path().filename().string());
            }
        }
        const bool saved = c.result == SavedGameOk;
        EXPECT_EQ(names, saved ? std::vector<std::string>{"game.sav"} : std::vector<std::string>{})
            << c.name;
        if (saved) {
            EXPECT_EQ(ReadFile(file), GameFile()) << c.name;
        }
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_TRUE(!c.existing || after.st_ino == before.st_ino) << c.name << ": not in place";
        faults = SystemFaults{};
    }
}

// Root's save through a link of the player's goes only where the player could write too: to a
// file the player may write, or one of the player's own, but never over a file of root's that
// the player may not write, also not through a chain that passes through a link of root's.
TEST_F(SaveFaultTest, RootSavesThroughThePlayersLinkOnlyWhereThePlayerCouldWrite) {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const Unprivileged nobody = Nobody();
    const struct {
        const char* name;
        Who fileOwner;
        mode_t mode;
        bool throughRootsLink; // the player's link leads to a link of root's beside the file
        bool saved;
    } cases[] = {
        {"root's file that the player may not write", Root, 0644, false, false},
        {"root's file that the player may write", Root, 0666, false, true},
        {"the player's own read-only file", ThePlayer, 0444, false, true},
        {"root's file that the player may not write, through a link of root's", Root, 0644, true,
         false},
    };
    const fs::path elsewhere = start / "elsewhere";
    for (const auto& c : cases) {
        fs::remove_all(elsewhere);
        fs::remove(start / "tovrik.sav");
        fs::create_directory(elsewhere);
        const fs::path file = elsewhere / "target.sav";
        WriteFile(file, previousFile);
        const uid_t owner = c.fileOwner == Root ? 0 : nobody.user;
        const gid_t group = c.fileOwner == Root ? 0 : nobody.group;
        ASSERT_EQ(chown(file.c_str(), owner, group), 0);
        chmod(file.c_str(), c.mode);
        if (c.throughRootsLink) {
            fs::create_symlink("target.sav", elsewhere / "hop.sav");
        }
        fs::create_symlink(c.throughRootsLink ? "elsewhere/hop.sav" : "elsewhere/target.sav",
                           start / "tovrik.sav");
        ASSERT_EQ(lchown((start / "tovrik.sav").c_str(), nobody.user, nobody.group), 0);
        ASSERT_EQ(chown(start.c_str(), nobody.user, nobody.group), 0);
        struct stat before = {};
        stat(file.c_str(), &before);
        EXPECT_EQ(RunAs(start, Root, SaveGame), c.saved ? "1 OK!\n" : "-3 Failed!\n") << c.name;
        chown(start.c_str(), 0, 0);
        EXPECT_EQ(ReadFile(file), c.saved ? GameFile() : previousFile) << c.name;
        struct stat after = {};
        stat(file.c_str(), &after);
        EXPECT_TRUE(c.saved || after.st_ino == before.st_ino) << c.name;
        EXPECT_EQ(OwnerOf(file), std::make_pair(owner, group)) << c.name;
        EXPECT_EQ(ModeOf(file), static_cast<int>(c.mode)) << c.name;
        EXPECT_EQ(TemporaryFiles(elsewhere), std::vector<std::string>{}) << c.name;
    }
}

// A link into a file of the kernel's own file systems: root's save through "tovrik.sav" to
// /proc/sys/kernel/hostname opens nothing there for writing and fails, and the setting is
// unchanged. It runs in a child with a host name of its own (a UTS namespace), so that the
// machine's name is never at stake even if the save went wrong.
TEST_F(SaveFaultTest, ALinkIntoAKernelFileIsNeverWritten) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs the tests to run as root (CI does), for a host name of its own";
    }
    fs::create_symlink("/proc/sys/kernel/hostname", start / "tovrik.sav");
    const std::string report = InChild(start / "img/report.txt", [] {
        char machine[64] = {};
        char own[64] = {};
        readlink("/proc/self/ns/uts", machine, sizeof machine - 1);
        if (unshare(CLONE_NEWUTS) != 0 || readlink("/proc/self/ns/uts", own, sizeof own - 1) <= 0 ||
            std::strcmp(machine, own) == 0) {
            std::fprintf(stderr, "SKIP: no host name of its own here (%s)", std::strerror(errno));
            return;
        }
        const char name[] = "tovrik-test";
        char now[256] = {};
        if (sethostname(name, sizeof name - 1) != 0) {
            std::fprintf(stderr, "SKIP: can't name the host (%s)", std::strerror(errno));
            return;
        }
        std::string output;
        const int result = SaveQuietly(output);
        gethostname(now, sizeof now - 1);
        if (result != SavedGameNotWritten || output != "Failed!\n") {
            std::fprintf(stderr, "the save said %d \"%s\"", result, output.c_str());
        }
        if (std::strcmp(now, name) != 0) {
            std::fprintf(stderr, "the host name is now \"%s\"", now);
        }
        for (const std::string& opened : faults.openedForWriting) {
            if (opened.rfind("/proc/", 0) == 0) {
                std::fprintf(stderr, "%s was opened for writing", opened.c_str());
            }
        }
    });
    if (report.rfind("SKIP: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6);
    }
    EXPECT_EQ(report, "");
    EXPECT_TRUE(fs::is_symlink(start / "tovrik.sav"));
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
}

} // namespace
