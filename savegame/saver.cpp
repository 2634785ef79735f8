// A saver on the desktop is a process, named by its process id.
#include "savegame/saver.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

long ThisSaver() {
    return static_cast<long>(getpid());
}

// A process that runs under another user answers EPERM and counts as running.
int SaverRunning(long saver) {
    return kill(static_cast<pid_t>(saver), 0) == 0 || errno != ESRCH;
}
