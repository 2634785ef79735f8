// Where the saved game is: the directory that holds it, reached through links as the system
// would reach it, and the plain files there that the game opens.
#pragma once

#include <climits>
#include <sys/stat.h>
#include <sys/types.h>

// More links than this in a row are taken for a loop, as the system itself would.
const int longestLinkChain = 40;

// Who owns a link.
struct LinkOwner {
    uid_t user;
    gid_t group;
};

// The saved game's file, as the walk from the picture directory found it.
struct SavedGamePlace {
    int directory;           // the directory that holds the file, open (O_PATH); -1 if not reached
    char name[NAME_MAX + 1]; // the file's own name there, which is no link
    bool refusedLink;        // a link that may not be followed was met on the way
    bool throughLink;        // a link named the file; its owner and group follow
    uid_t linkUser;
    gid_t linkGroup;
    // The owners of every link followed on the way, each owner once.
    int linkOwnerCount;
    LinkOwner linkOwners[longestLinkChain + 1];
};

// Walks "../../tovrik.sav" one name at a time and fills `place`. Returns place->directory, or
// -1 with errno set where the directory cannot be reached.
int FindSavedGame(SavedGamePlace* place);

// Whether the directory with the status `directory` has the sticky bit and others or its group
// may write it (/tmp, a shared folder, a group's folder): another user may put a name there.
bool IsShared(const struct stat& directory);

// Whether the plain file `file` in the directory `directory` belongs neither to this process's
// user nor to the directory's owner, in a shared directory: a file that another user may have
// put under the name the game uses.
bool IsPlanted(const struct stat& directory, const struct stat& file);

// Opens the file `name` in `directory` with `flags` when it is a plain file, judged before it
// is opened and again once it is open. Returns -1 with errno set otherwise (ENOENT when there
// is no such file).
int OpenPlainFile(int directory, const char* name, int flags, struct stat* info);

// Opens `directory` to be listed or forced to disk.
int OpenListing(int directory);

// Writes `text` at the start of `file`, also when the system takes it in parts. Returns how
// many bytes were written: fewer than `length`, with errno set, when the system took no more.
int WriteAt(int file, const char* text, int length);

// Reads `file` from its start into `buffer`, up to its end or `size` bytes. Returns how many
// bytes were read, or -1 with errno set.
int ReadAt(int file, char* buffer, int size);
