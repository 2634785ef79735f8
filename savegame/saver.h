// What the platform gives the saved game's writer: who saves, new files that no other saver
// takes for leftovers while they are written, the attributes a file carries, and what kind of
// directory holds it. On the desktop a saver is a process (saver.cpp); in the browser it is a
// tab (web/saver.cpp).
#pragma once

// This saver, as the names of its new files tell it: a number from 1 to INT_MAX.
long ThisSaver();

// Makes a new file without a name in `directory`, with the permission bits `mode`. Returns the
// open file, or -1 with errno set: EOPNOTSUPP where the file system or the platform makes no
// such files.
int OpenUnnamedFile(int directory, int mode);

// Gives the unnamed file `file` the name `name` in `directory`; 0, or -1 with errno set (EEXIST
// where the name is taken).
int NameUnnamedFile(int file, int directory, const char* name);

// Holds the new file `file` for as long as it stays open, so that no other saver takes it for
// a leftover. Returns 0 where another saver holds it already.
int HoldNewFile(int file);

// Removes the plain file `name` in `directory`, a new file that the saver `saver` made, when no
// saver holds it any longer.
void RemoveLeftover(int directory, const char* name, long saver);

// Gives the file `to` the access list and the user attributes ("user.*") of the file `from`.
// Returns 0, or the system's errno where one cannot be read or given.
int CopyAttributes(int from, int to);

// Whether `directory` belongs to a file system of the kernel's own (proc, sysfs and the like),
// whose files are settings and controls rather than data.
bool IsKernelFileSystem(int directory);

// Whether no name in `directory` may be taken away or replaced (an append-only or immutable
// directory), so that a new file, once named there, could neither take the old one's place nor
// go again.
bool KeepsEveryName(int directory);
