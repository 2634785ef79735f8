// The screen in words, read out: one function with one body for the desktop, where
// speech-dispatcher speaks them, and one for the page, where the browser's screen reader does.
#include "app/speech.h"

#include <string>

#include "view/describer.h"

#ifdef __EMSCRIPTEN__

// The page's own function (web/page_library.js): the words into the live region, the board
// (empty when it is not on the screen) into the table. Words of the loading picture are
// `passing`: the page says them only when the next words keep it waiting.
extern "C" void tovrik_page_describe(const char* words, const char* board, int passing);

void SpeakScreen() {
    const char* words = TakeWords();
    const std::string board = BoardTable();
    tovrik_page_describe(words, board.c_str(), DescribedScreen() == LoadingScreen ? 1 : 0);
}

#else

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// speech-dispatcher's client library (libspeechd), loaded at run time like SDL_mixer and
// never required: only the few functions used are declared here, so the game builds without
// its development files.
struct SpeechConnection;
enum { SpeechThreadedMode = 1 };    // SPD_MODE_THREADED
enum { SpeechMessagePriority = 2 }; // SPD_MESSAGE
struct SpeechLibrary {
    SpeechConnection* (*open)(const char* client, const char* connection, const char* user,
                              int mode, const void* address, int autospawn, char** error);
    int (*say)(SpeechConnection* connection, int priority, const char* text);
    int (*cancel)(SpeechConnection* connection);
};

#ifndef TOVRIK_SPEECHD_SONAME
#define TOVRIK_SPEECHD_SONAME "libspeechd.so.2"
#endif

// The words waiting to be spoken, handed from the game's thread to the speech thread, which
// alone talks to the speech service: a service that is slow to start or to answer never
// holds up the game.
struct SpeechQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> messages;
    bool started = false;
    bool off = false;
};

// Never destroyed: the speech thread may still wait on it while the game exits.
SpeechQueue& queue = *new SpeechQueue;

// 1 when the player asked for speech (TOVRIK_SPEECH=1), -1 when they turned it off (any
// other value), 0 when the desktop's own screen reader setting decides.
int SpeechAsked() {
    const char* asked = std::getenv("TOVRIK_SPEECH");
    if (asked == nullptr || asked[0] == '\0') {
        return 0;
    }
    return std::strcmp(asked, "1") == 0 ? 1 : -1;
}

double Now() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Whether the session is GNOME's (XDG_CURRENT_DESKTOP, a list such as "ubuntu:GNOME"): only
// there is its screen reader setting the desktop's own. Elsewhere the setting is not asked for at
// all, so that the game starts no settings command and writes no settings cache in the
// player's home.
bool InGnomeSession() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    for (const char* at = desktops; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (length == 5 && strncasecmp(at, "GNOME", 5) == 0) {
            return true;
        }
        at = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// GNOME's screen reader setting, read by its own command with fixed arguments: a session that
// is not GNOME's, a desktop without the command or the schema, or a command that does not
// answer within two seconds counts as off.
bool ScreenReaderEnabled() {
    if (!InGnomeSession()) {
        return false;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char* arguments[] = {const_cast<char*>("gsettings"), const_cast<char*>("get"),
                         const_cast<char*>("org.gnome.desktop.a11y.applications"),
                         const_cast<char*>("screen-reader-enabled"), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, "gsettings", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    std::string answer;
    const double deadline = Now() + 2.0;
    for (;;) {
        const int left = static_cast<int>((deadline - Now()) * 1000);
        pollfd readable = {out[0], POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, left) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char part[64];
        const ssize_t got = read(out[0], part, sizeof part);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        answer.append(part, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && answer.rfind("true", 0) == 0;
}

// Opens a connection to the speech service; null with the reason in `why` when there is none.
SpeechConnection* Connect(SpeechLibrary& library, std::string& why) {
    void* handle = dlopen(TOVRIK_SPEECHD_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "couldn't load " TOVRIK_SPEECHD_SONAME;
        return nullptr;
    }
    library.open = reinterpret_cast<decltype(library.open)>(dlsym(handle, "spd_open2"));
    library.say = reinterpret_cast<decltype(library.say)>(dlsym(handle, "spd_say"));
    library.cancel = reinterpret_cast<decltype(library.cancel)>(dlsym(handle, "spd_cancel"));
    if (library.open == nullptr || library.say == nullptr || library.cancel == nullptr) {
        why = TOVRIK_SPEECHD_SONAME " lacks spd_open2, spd_say or spd_cancel";
        return nullptr;
    }
    char* error = nullptr;
    SpeechConnection* connection =
        library.open("tovrik", "main", nullptr, SpeechThreadedMode, nullptr, 1, &error);
    if (connection == nullptr) {
        why = error != nullptr ? error : "couldn't connect to speech-dispatcher";
        std::free(error);
    }
    return connection;
}

void StopSpeech() {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.off = true;
    queue.messages.clear();
}

// The speech thread: decides whether to speak, connects, then speaks each message in turn,
// each cutting off the one still being spoken.
void SpeakMessages(bool asked) {
    if (!asked && !ScreenReaderEnabled()) {
        StopSpeech();
        return;
    }
    SpeechLibrary library = {};
    std::string why;
    SpeechConnection* connection = Connect(library, why);
    if (connection == nullptr) {
        std::fprintf(stderr, "Tovrik: no speech: %s\n", why.c_str());
        StopSpeech();
        return;
    }
    for (;;) {
        std::string message;
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.wake.wait(hold, [] { return !queue.messages.empty(); });
            message = std::move(queue.messages.front());
            queue.messages.pop_front();
        }
        library.cancel(connection);
        library.say(connection, SpeechMessagePriority, message.c_str());
    }
}

} // namespace

void SpeakScreen() {
    const char* words = TakeWords();
    static const int asked = SpeechAsked();
    if (words[0] == '\0' || asked < 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.off) {
        return;
    }
    // Each message cuts off the one before: a backlog that a stuck service left is dropped
    // rather than kept without end.
    if (queue.messages.size() >= 64) {
        queue.messages.pop_front();
    }
    queue.messages.emplace_back(words);
    if (!queue.started) {
        queue.started = true;
        std::thread(SpeakMessages, asked == 1).detach();
    }
    queue.wake.notify_one();
}

#endif
