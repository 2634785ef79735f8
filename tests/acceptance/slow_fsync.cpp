// A stand-in for fsync, loaded into the game with LD_PRELOAD by the acceptance suite: it makes
// each fsync of a save take TOVRIK_SLOW_FSYNC_MS milliseconds longer, and first creates the
// file named by TOVRIK_FSYNC_STARTED, so that a scenario can act while a save is under way.
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int file) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (const char* started = std::getenv("TOVRIK_FSYNC_STARTED")) {
        const int marker = open(started, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0) {
            close(marker);
        }
    }
    if (const char* delay = std::getenv("TOVRIK_SLOW_FSYNC_MS")) {
        const long milliseconds = std::atol(delay);
        timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    return real(file);
}
