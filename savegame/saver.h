// Who saves: which saver made a new file beside the saved game, and whether it may still be
// saving. A process on the desktop (saver.cpp); a tab in the browser (web/saver.cpp), where
// every tab has the same process id.
#pragma once

// This saver, as the names of its new files tell it: a number from 1 to INT_MAX.
long ThisSaver();

// Whether the saver `saver`, as named by ThisSaver, may still be saving.
int SaverRunning(long saver);
