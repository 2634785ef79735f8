// A saver in the browser is a tab: every tab has the same process id, so each names itself by a
// number of its own and holds the page's Web Lock of that name while it lives
// (web/storage_library.js).
#include "savegame/saver.h"

extern "C" long tovrik_saver_id();
extern "C" int tovrik_saver_running(long saver);

long ThisSaver() {
    return tovrik_saver_id();
}

int SaverRunning(long saver) {
    return tovrik_saver_running(saver);
}
