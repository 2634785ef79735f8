// A saver in the browser is a tab: every tab has the same process id, so each names itself by a
// number of its own, and holds the page's Web Lock of that name while it has a new file open
// (web/storage_library.js), as the desktop's flock holds a new file until it is closed. A tab
// that is not saving holds no lock, which a browser may require to keep the page in its
// back/forward cache. The browser's file system makes no unnamed files and keeps no access
// lists or attributes.
#include "savegame/saver.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" long tovrik_saver_id();
extern "C" int tovrik_saver_running(long saver);
extern "C" void tovrik_hold_new_file(int file);

long ThisSaver() {
    return tovrik_saver_id();
}

int OpenUnnamedFile(int, int) {
    errno = EOPNOTSUPP;
    return -1;
}

int NameUnnamedFile(int, int, const char*) {
    errno = EOPNOTSUPP;
    return -1;
}

// Returns once the tab's lock is held, which another tab of the same number (a chance of one in
// two thousand million) would make wait for the end of its save.
int HoldNewFile(int file) {
    tovrik_hold_new_file(file);
    return 1;
}

void RemoveLeftover(int directory, const char* name, long saver) {
    struct stat info;
    if (!tovrik_saver_running(saver) && fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
        unlinkat(directory, name, 0);
    }
}

int CopyAttributes(int, int) {
    return 0;
}

// The browser's storage is the page's own: it holds no kernel files, and every name in it may go.
bool IsKernelFileSystem(int) {
    return false;
}

bool KeepsEveryName(int) {
    return false;
}
