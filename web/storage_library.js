// The saved games' storage of Tovrik's page: the start directory kept in the browser's
// IndexedDB, and the file system calls of the save that reach it.
//
// The directory itself lives in memory (MEMFS); the database is its disk, shared by every tab
// of the page:
// - fsync of a file writes that file, fsync of the directory writes the names that changed
//   in it (new, replaced, removed), each in one transaction with durability "strict": it
//   completes only once the data is on the disk. Only what this tab changed is written, so
//   a tab never undoes another tab's save.
// - Opening a file of the directory reads it from the database first: for reading, the
//   database's copy replaces whatever the tab had; otherwise, and for the directory's
//   listing, a name that this tab changed but has not written keeps its change.
// - The database is named for the game. A saved game that an earlier page kept in the
//   database "/save" is carried over once, and that database is left as it was.
// - A database that cannot be opened, or that does not answer within a few seconds, keeps
//   nothing: saves fail, loads find no saved game, and Module.onStorage hears of it. One
//   that answers later is used from then on, and Module.onStorage hears of that too. One
//   taken away while the page runs (the site's data cleared) is opened again when next used.
// The directory holds files only, no subdirectories.
var LibraryTovrikStorage = {
  $TovrikStorage__deps: ['$FS', '$MEMFS', '$PATH', '$PATH_FS'],
  $TovrikStorage: {
    name: 'tovrik',
    files: 'files',
    notes: 'notes',
    patience: 4000,
    mountpoint: null,
    // 'closed', 'opening', 'open' or 'unavailable'; the database once open.
    state: 'closed',
    db: null,
    waiting: [],
    // What the database held of each name when this tab last read or wrote it: its `bytes`, and
    // the file in memory (`node`) that held them then. A file renamed over the name is another
    // file, even with the same bytes: it is this tab's change, and a sync writes it.
    known: {},

    mount: function(mountpoint) {
      FS.mkdirTree(mountpoint);
      FS.mount(MEMFS, {}, mountpoint);
      TovrikStorage.mountpoint = mountpoint;
      TovrikStorage.connect();
      TovrikStorage.chooseSaver();
    },

    // This tab as a saver (the number in the names of its new files), and the Web Lock of that
    // name that it holds while it has a new file open: another tab's leftover is removed only
    // once no tab holds its lock. A tab that is not saving holds none, so that a browser that
    // keeps no page holding a lock in its back/forward cache (Firefox) can keep this one.
    // Without Web Locks (a page that is no secure context) every saver counts as running, and
    // no leftover is removed.
    saver: 0,
    saverLock: function(saver) {
      return 'tovrik-saver-' + saver;
    },
    chooseSaver: function() {
      var number = new Uint32Array(1);
      do {
        crypto.getRandomValues(number);
        TovrikStorage.saver = number[0] & 0x7fffffff;
      } while (TovrikStorage.saver === 0);
    },
    // The open files (descriptors) that the lock holds; while it is asked for, the calls waiting
    // for it; once granted, the function that lets it go.
    heldFiles: {},
    awaitingLock: null,
    letLockGo: null,
    // Holds the new file `fd` with the lock; `done` is called once the lock is held.
    holdFile: function(fd, done) {
      var storage = TovrikStorage;
      storage.heldFiles[fd] = true;
      if (storage.letLockGo || !navigator.locks) return done();
      if (storage.awaitingLock) return storage.awaitingLock.push(done);
      storage.awaitingLock = [done];
      var granted = function() {
        var waiting = storage.awaitingLock || [];
        storage.awaitingLock = null;
        waiting.forEach(function(callback) { callback(); });
      };
      var asked;
      try {
        asked = navigator.locks.request(storage.saverLock(storage.saver), function() {
          return new Promise(function(letGo) {
            storage.letLockGo = letGo;
            granted();
            storage.releaseIfIdle();
          });
        });
      } catch (e) {
        asked = Promise.reject(e);
      }
      // A lock that the browser refuses holds nothing, as a file system without locks; the
      // save goes on.
      asked.catch(function(e) {
        if (!storage.awaitingLock) return;
        err('Tovrik: the saved game\'s new file is not held: ' + e);
        granted();
      });
    },
    // Lets the lock go once the last file it holds is closed.
    releaseIfIdle: function() {
      var storage = TovrikStorage;
      if (storage.letLockGo && !Object.keys(storage.heldFiles).length) {
        var letGo = storage.letLockGo;
        storage.letLockGo = null;
        letGo();
      }
    },
    closed: function(fd) {
      delete TovrikStorage.heldFiles[fd];
      TovrikStorage.releaseIfIdle();
    },

    connect: function() {
      var storage = TovrikStorage;
      if (storage.state !== 'closed') return;
      storage.state = 'opening';
      var settle = function(db, why) {
        if (db) {
          // A connection that the browser closes (the site's data cleared) or that another page
          // asks to give up (a deletion or an upgrade) is let go: the next use opens the
          // database again, as a new page would.
          var letGo = function() {
            db.close();
            if (storage.db !== db) return;
            storage.db = null;
            storage.state = 'closed';
          };
          db.onversionchange = letGo;
          db.onclose = letGo;
          storage.db = db;
          storage.state = 'open';
        } else if (storage.state === 'opening') {
          storage.state = 'unavailable';
          err('Tovrik: this browser keeps no saved game: ' + why);
        } else {
          return;
        }
        if (Module['onStorage']) Module['onStorage'](!!db);
        var waiting = storage.waiting;
        storage.waiting = [];
        waiting.forEach(function(callback) { callback(storage.db); });
      };
      setTimeout(function() {
        if (storage.state === 'opening') settle(null, 'IndexedDB did not answer');
      }, storage.patience);
      try {
        var request = indexedDB.open(storage.name, 1);
        request.onupgradeneeded = function() {
          request.result.createObjectStore(storage.files);
          request.result.createObjectStore(storage.notes);
        };
        request.onsuccess = function() {
          var db = request.result;
          storage.carryOver(db, function() { settle(db); });
        };
        request.onerror = function(event) {
          event.preventDefault();
          settle(null, request.error);
        };
      } catch (e) {
        settle(null, e);
      }
    },

    // Calls `callback` with the database, or with null where there is none.
    whenOpen: function(callback) {
      var storage = TovrikStorage;
      if (storage.state === 'open') return callback(storage.db);
      if (storage.state === 'unavailable') return callback(null);
      storage.connect();
      storage.waiting.push(callback);
    },

    // Copies the saved game of the database "/save" (Emscripten's IDBFS, mounted on /save)
    // into this one, unless it holds one already; notes that it did, so that it is done once.
    // Anything that goes wrong leaves both as they were, to be tried again by the next page.
    carryOver: function(db, done) {
      var storage = TovrikStorage;
      var finish = function() { done(); };
      var note = db.transaction([storage.notes], 'readonly').objectStore(storage.notes).get('carried over');
      note.onerror = finish;
      note.onsuccess = function() {
        if (note.result) return finish();
        var old;
        try {
          old = indexedDB.open('/save');
        } catch (e) {
          return finish();
        }
        // A page that never kept anything has no such database: none is made.
        old.onupgradeneeded = function() { old.transaction.abort(); };
        old.onerror = function(event) {
          event.preventDefault();
          storage.noteCarriedOver(db, null, finish);
        };
        old.onsuccess = function() {
          var previous = old.result;
          var read = function(entry) {
            previous.close();
            storage.noteCarriedOver(db, entry, finish);
          };
          if (!previous.objectStoreNames.contains('FILE_DATA')) return read(null);
          try {
            var request = previous.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA')
                .get('/save/tovrik.sav');
            request.onsuccess = function() { read(request.result || null); };
            request.onerror = function(event) {
              event.preventDefault();
              previous.close();
              finish();
            };
          } catch (e) {
            previous.close();
            finish();
          }
        };
      };
    },
    noteCarriedOver: function(db, entry, done) {
      var storage = TovrikStorage;
      var transaction = storage.transaction(db, [storage.files, storage.notes]);
      var files = transaction.objectStore(storage.files);
      if (entry && entry.contents) {
        var existing = files.get('tovrik.sav');
        existing.onsuccess = function() {
          if (existing.result) return;
          var time = entry.timestamp instanceof Date ? entry.timestamp.getTime() : Date.now();
          files.put({ timestamp: time, mode: entry.mode, contents: new Uint8Array(entry.contents) },
                    'tovrik.sav');
        };
      }
      transaction.objectStore(storage.notes).put(true, 'carried over');
      transaction.oncomplete = function() { done(); };
      transaction.onabort = function() { done(); };
    },

    // A transaction that writes, kept on the disk once complete.
    transaction: function(db, stores) {
      return db.transaction(stores, 'readwrite', { durability: 'strict' });
    },

    // The name within the directory of the file `path` leads to, following links; '' for
    // the directory itself, null for a path elsewhere.
    nameOf: function(path) {
      var storage = TovrikStorage;
      if (!storage.mountpoint) return null;
      for (var links = 0; links < 16; ++links) {
        var node;
        try {
          node = FS.lookupPath(path, { follow: false }).node;
        } catch (e) {
          break;
        }
        if (!FS.isLink(node.mode)) break;
        path = PATH_FS.resolve(PATH.dirname(path), FS.readlink(path));
      }
      if (path === storage.mountpoint) return '';
      return PATH.dirname(path) === storage.mountpoint ? PATH.basename(path) : null;
    },
    path: function(name) {
      return TovrikStorage.mountpoint + '/' + name;
    },
    // The bytes of the file `name` in memory, or null.
    local: function(name) {
      try {
        var node = FS.lookupPath(TovrikStorage.path(name)).node;
        return FS.isFile(node.mode) ? MEMFS.getFileDataAsTypedArray(node) : null;
      } catch (e) {
        return null;
      }
    },
    localNames: function() {
      return FS.readdir(TovrikStorage.mountpoint).filter(function(name) {
        return name !== '.' && name !== '..' && TovrikStorage.local(name) !== null;
      });
    },
    same: function(a, b) {
      if (!a || !b) return a === b;
      if (a.length !== b.length) return false;
      for (var i = 0; i < a.length; ++i) {
        if (a[i] !== b[i]) return false;
      }
      return true;
    },
    // The file `name` in memory, or null.
    node: function(name) {
      try {
        return FS.lookupPath(TovrikStorage.path(name)).node;
      } catch (e) {
        return null;
      }
    },
    // Whether this tab changed the file `name` since it last read or wrote it.
    changed: function(name) {
      var storage = TovrikStorage, bytes = storage.local(name), known = storage.known[name];
      return !storage.same(bytes, known ? known.bytes : null) ||
             (bytes !== null && storage.node(name) !== known.node);
    },
    // Makes the file `name` in memory what the database holds (`entry`, or none), whatever the
    // directory's permission bits: it is what the disk holds.
    take: function(name, entry) {
      var ignoring = FS.ignorePermissions;
      FS.ignorePermissions = true;
      try {
        TovrikStorage.takeNow(name, entry);
      } finally {
        FS.ignorePermissions = ignoring;
      }
    },
    takeNow: function(name, entry) {
      var storage = TovrikStorage, path = storage.path(name);
      if (entry) {
        if (!storage.same(storage.local(name), entry.contents)) {
          FS.writeFile(path, entry.contents);
          FS.chmod(path, entry.mode);
          FS.utime(path, entry.timestamp, entry.timestamp);
        }
        storage.known[name] = { bytes: new Uint8Array(entry.contents), node: storage.node(name) };
      } else {
        try {
          FS.unlink(path);
        } catch (e) {}
        delete storage.known[name];
      }
    },

    // Reads `name` from the database ('' for all of the directory); `done` gets whether the
    // database answered. `replace` lets the database's copy replace this tab's changes too.
    refresh: function(name, replace, done) {
      var storage = TovrikStorage;
      storage.whenOpen(function(db) {
        if (!db) return done(false);
        var answered = false;
        try {
          var transaction = db.transaction([storage.files], 'readonly');
          var files = transaction.objectStore(storage.files);
          var entries = {};
          if (name) {
            var one = files.get(name);
            one.onsuccess = function() { entries[name] = one.result; };
          } else {
            var cursor = files.openCursor();
            cursor.onsuccess = function() {
              if (!cursor.result) return;
              entries[cursor.result.key] = cursor.result.value;
              cursor.result.continue();
            };
          }
          transaction.oncomplete = function() {
            answered = true;
            var names = name ? [name] : Object.keys(entries).concat(storage.localNames());
            try {
              names.forEach(function(each) {
                if (replace || !storage.changed(each)) storage.take(each, entries[each]);
              });
            } catch (e) {
              err('Tovrik: the saved game could not be read from the storage: ' + e);
            }
            done(true);
          };
          transaction.onabort = function() {
            if (!answered) done(false);
          };
        } catch (e) {
          done(false);
        }
      });
    },

    // Opens `path`, the file `name` of the directory ('' for the directory), once read from
    // the database, for an open call, which sleeps meanwhile.
    openFile: function(path, name, flags, mode) {
      return Asyncify.handleSleep(function(wakeUp) {
        var reading = (flags & {{{ cDefine('O_ACCMODE') }}}) === {{{ cDefine('O_RDONLY') }}} &&
                      !(flags & {{{ cDefine('O_DIRECTORY') }}}) && name !== '';
        TovrikStorage.refresh(name, reading, function(answered) {
          if (reading && !answered) return wakeUp(-{{{ cDefine('ENOENT') }}});
          try {
            wakeUp(FS.open(path, flags, mode).fd);
          } catch (e) {
            if (!(e instanceof FS.ErrnoError)) throw e;
            wakeUp(-e.errno);
          }
        });
      });
    },

    // Writes this tab's changes of `names` to the database, or with `always` the files of
    // `names` as they are (a file's own sync: another tab may have saved since this one read
    // it, and this save is the later one); `done` gets null once the database has them on its
    // disk, or what went wrong: no database, a refused request or a transaction that the
    // browser aborted (storage full, quota).
    store: function(names, done, always) {
      var storage = TovrikStorage;
      names = names.filter(function(name) { return always || storage.changed(name); });
      if (!names.length) return done(null);
      storage.whenOpen(function(db) {
        if (!db) return done(new Error('this browser keeps no saved game'));
        var written = {};
        try {
          var transaction = storage.transaction(db, [storage.files]);
          var files = transaction.objectStore(storage.files);
          names.forEach(function(name) {
            var bytes = storage.local(name);
            if (bytes) {
              var node = FS.lookupPath(storage.path(name)).node;
              written[name] = { bytes: new Uint8Array(bytes), node: node };
              files.put({ timestamp: node.timestamp, mode: node.mode, contents: written[name].bytes }, name);
            } else {
              written[name] = null;
              files.delete(name);
            }
          });
          transaction.oncomplete = function() {
            Object.keys(written).forEach(function(name) {
              if (written[name]) storage.known[name] = written[name];
              else delete storage.known[name];
            });
            done(null);
          };
          transaction.onabort = function() {
            done(transaction.error || new Error('IndexedDB transaction aborted'));
          };
        } catch (e) {
          done(e || new Error('storage failed'));
        }
      });
    },
  },

  // Opening a file of the saved game's directory reads it from the database first (the
  // directory's listing, for the directory); a file opened for reading that the database
  // does not hold, or that it cannot be asked for, is not there. Other files open as ever.
  __syscall_open__deps: ['$TovrikStorage', '$PATH_FS', 'tovrik_open'],
  __syscall_open: function(path, flags, varargs) {
    var target = null, name = null;
    if (Asyncify.state === Asyncify.State.Normal) {
      try {
        target = PATH_FS.resolve(UTF8ToString(path));
        name = TovrikStorage.nameOf(target);
      } catch (e) {}
      if (name === null) return _tovrik_open(path, flags, varargs);
    }
    return TovrikStorage.openFile(target, name, flags, varargs ? {{{ makeGetValue('varargs', 0, 'i32') }}} : 0);
  },
  __syscall_openat__deps: ['$TovrikStorage', '$SYSCALLS', 'tovrik_openat'],
  __syscall_openat: function(dirfd, path, flags, varargs) {
    var target = null, name = null;
    if (Asyncify.state === Asyncify.State.Normal) {
      try {
        target = SYSCALLS.calculateAt(dirfd, UTF8ToString(path));
        name = TovrikStorage.nameOf(target);
      } catch (e) {}
      if (name === null) return _tovrik_openat(dirfd, path, flags, varargs);
    }
    return TovrikStorage.openFile(target, name, flags, varargs ? {{{ makeGetValue('varargs', 0, 'i32') }}} : 0);
  },

  tovrik_saver_id__deps: ['$TovrikStorage'],
  tovrik_saver_id: function() {
    return TovrikStorage.saver;
  },
  tovrik_hold_new_file__deps: ['$TovrikStorage'],
  tovrik_hold_new_file: function(fd) {
    return Asyncify.handleSleep(function(wakeUp) {
      TovrikStorage.holdFile(fd, function() { wakeUp(0); });
    });
  },
  tovrik_saver_running__deps: ['$TovrikStorage'],
  tovrik_saver_running: function(saver) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (!navigator.locks) return wakeUp(1);
      var name = TovrikStorage.saverLock(saver);
      var named = function(lock) { return lock.name === name; };
      navigator.locks.query().then(function(state) {
        wakeUp(state.held.some(named) || state.pending.some(named) ? 1 : 0);
      }, function() {
        wakeUp(1);
      });
    });
  },

  // fsync: a file of the saved game's directory is written to the database, the directory
  // writes the names that changed in it. The call returns once the database has them on
  // its disk, EIO where it refused them.
  fd_sync__deps: ['$TovrikStorage', '$SYSCALLS', '$FS'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      return {{{ cDefine('EBADF') }}};
    }
    return Asyncify.handleSleep(function(wakeUp) {
      var name = TovrikStorage.nameOf(FS.getPath(stream.node));
      if (name === null) {
        // Kept in memory only: nothing to write anywhere.
        return wakeUp(0);
      }
      var names = name ? [name] : TovrikStorage.localNames().concat(Object.keys(TovrikStorage.known));
      TovrikStorage.store(names, function(error) {
        if (error) err('tovrik.sav: the browser refused the save: ' + error);
        wakeUp(error ? {{{ cDefine('EIO') }}} : 0);
      }, !!name);
    });
  },

  // close: a new file that the saver held is let go.
  fd_close__deps: ['$TovrikStorage', 'tovrik_fd_close'],
  fd_close__sig: 'ii',
  fd_close: function(fd) {
    var result = _tovrik_fd_close(fd);
    TovrikStorage.closed(fd);
    return result;
  },
};

// Emscripten's own open and close, under other names, for the ones above.
LibraryTovrikStorage.tovrik_open = LibraryManager.library.__syscall_open;
LibraryTovrikStorage.tovrik_open__deps = LibraryManager.library.__syscall_open__deps;
LibraryTovrikStorage.tovrik_openat = LibraryManager.library.__syscall_openat;
LibraryTovrikStorage.tovrik_openat__deps = LibraryManager.library.__syscall_openat__deps;
LibraryTovrikStorage.tovrik_fd_close = LibraryManager.library.fd_close;
LibraryTovrikStorage.tovrik_fd_close__deps = LibraryManager.library.fd_close__deps;

mergeInto(LibraryManager.library, LibraryTovrikStorage);
