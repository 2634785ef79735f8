// A saver in the browser is a tab: every tab has the same process id, so each names itself by a
// number of its own and holds the page's Web Lock of that name while it lives
// (web/storage_library.js). That lock holds all of the tab's new files; the browser's file
// system makes no unnamed files and keeps no access lists or attributes.
#include "savegame/saver.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" long tovrik_saver_id();
extern "C" int tovrik_saver_running(long saver);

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

int HoldNewFile(int) {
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
