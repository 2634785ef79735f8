// The page's side of Tovrik's SDL: what Emscripten's SDL 1.2 lacks or does differently.
//
// - The game asks for a 16-bit screen, the canvas holds 8 bits per colour: pictures drawn
//   onto the screen are blended and cut to 16-bit colours (5 bits red and blue, 6 bits
//   green) as SDL does on the desktop, so that the page shows the desktop's very picture.
// - Pictures are decoded by the browser when the game first loads them (IMG_Load waits for
//   the decoder) and kept decoded: nothing is decoded before the title. Blits between
//   pictures draw on their canvases alone.
// - The status line's text is rendered as SDL_ttf renders it shaded: the text in the
//   foreground colour on a box of the background colour, as wide as the text and as high as
//   SDL_ttf's line (rounded-up ascent, rounded-down descent and the baseline's own row).
//   The text is also put into the page's live region, where a screen reader reads it.
// - Full screen shows the page's game element full screen and lets the page's style scale
//   the canvas; the canvas keeps its size and its picture. The toggle reports success only
//   once the browser has made the switch. When the browser leaves full screen by itself, the
//   game gets a change of size, on which its menus draw themselves again.
// - fsync of a file kept in IndexedDB (IDBFS) writes the mount to the database and reports
//   whether the database took it: a save that the browser's storage refuses fails.

var LibraryTovrik = {
  $TovrikPage__deps: ['$SDL', '$FS'],
  $TovrikPage: {
    // The element shown full screen: the page's own, or the canvas's parent.
    gameElement: function() {
      return document.getElementById('game') || Module['canvas'].parentElement;
    },
    fullScreen: function() {
      return document.fullscreenElement === TovrikPage.gameElement();
    },
    // Bits per pixel of the video mode the game asked for.
    screenDepth: 0,
    // The 8-bit values that the desktop's 16-bit screen shows for each 5-bit (red, blue) and
    // 6-bit (green) value, as read back from its window.
    wide5: null,
    wide6: null,
    // Blits a picture onto the 16-bit screen as SDL does: each pixel blended by its alpha
    // with what the screen holds (d + (s - d) * a / 255, rounded toward zero), then cut to
    // the screen's bits. Pictures are drawn unscaled; the source and the screen clip. The
    // game sets no surface alpha and no colour key, so neither is looked at.
    blitTo16Bits: function(source, sourceRect, targetRect) {
      var page = TovrikPage;
      if (!page.wide5) {
        page.wide5 = new Uint8Array(32);
        page.wide6 = new Uint8Array(64);
        for (var v = 0; v < 64; ++v) {
          if (v < 32) page.wide5[v] = Math.floor(v * 255 / 31);
          page.wide6[v] = 4 * v + Math.floor(v / 24);
        }
      }
      var from = SDL.surfaces[source], to = SDL.surfaces[SDL.screen];
      if (!from || !from.ctx || !to || !to.ctx) return -1;
      var part = sourceRect ? SDL.loadRect(sourceRect) : { x: 0, y: 0, w: from.width, h: from.height };
      var at = targetRect ? SDL.loadRect(targetRect) : { x: 0, y: 0 };
      var sx = Math.max(0, part.x), sy = Math.max(0, part.y);
      var width = Math.min(part.x + part.w, from.width) - sx;
      var height = Math.min(part.y + part.h, from.height) - sy;
      var x = at.x + (sx - part.x), y = at.y + (sy - part.y);
      if (x < 0) { sx -= x; width += x; x = 0; }
      if (y < 0) { sy -= y; height += y; y = 0; }
      width = Math.min(width, to.width - x);
      height = Math.min(height, to.height - y);
      if (targetRect) SDL.updateRect(targetRect, { x: x, y: y, w: Math.max(0, width), h: Math.max(0, height) });
      if (width <= 0 || height <= 0) return 0;
      var src = from.ctx.getImageData(sx, sy, width, height).data;
      var image = to.ctx.getImageData(x, y, width, height);
      var dst = image.data;
      var wide5 = page.wide5, wide6 = page.wide6;
      for (var i = 0; i < dst.length; i += 4) {
        var a = src[i + 3];
        if (a === 0) continue;
        var r = src[i], g = src[i + 1], b = src[i + 2];
        if (a !== 255) {
          r = dst[i] + (((r - dst[i]) * a / 255) | 0);
          g = dst[i + 1] + (((g - dst[i + 1]) * a / 255) | 0);
          b = dst[i + 2] + (((b - dst[i + 2]) * a / 255) | 0);
        }
        dst[i] = wide5[r >> 3];
        dst[i + 1] = wide6[g >> 2];
        dst[i + 2] = wide5[b >> 3];
        dst[i + 3] = 255;
      }
      to.ctx.putImageData(image, x, y);
      return 0;
    },
    // A blit between pictures, drawn on their canvases alone. Emscripten's own blit also
    // copies the whole target picture into memory after every blit, for programs that read
    // pixels; the game reads none, and for the 64 squares of a full redraw that copy took
    // most of the time.
    blitCanvas: function(source, sourceRect, target, targetRect) {
      var from = SDL.surfaces[source], to = SDL.surfaces[target];
      if (!from || !from.canvas || !to || !to.ctx) return -1;
      var part = sourceRect ? SDL.loadRect(sourceRect) : { x: 0, y: 0, w: from.width, h: from.height };
      var at = targetRect ? SDL.loadRect(targetRect) : { x: 0, y: 0, w: from.width, h: from.height };
      if (to.clipRect) {
        at = SDL.intersectionOfRects(to.clipRect, at);
        part.w = at.w;
        part.h = at.h;
        if (targetRect) SDL.updateRect(targetRect, at);
      }
      if (part.w === 0 || part.h === 0) return 0;
      var alpha = to.ctx.globalAlpha;
      to.ctx.globalAlpha = from.alpha / 255;
      to.ctx.drawImage(from.canvas, part.x, part.y, part.w, part.h, at.x, at.y, part.w, part.h);
      to.ctx.globalAlpha = alpha;
      return 0;
    },
    readFile: function(path) {
      try {
        return FS.readFile(path);
      } catch (e) {
        return null;
      }
    },
    // Pictures decoded before, by file: the file's node and time tell that it is the same.
    bitmaps: {},
    decoded: function(path) {
      var known = TovrikPage.bitmaps[path];
      if (!known) return null;
      try {
        var node = FS.lookupPath(path, { follow: true }).node;
        if (node === known.node && node.timestamp === known.timestamp) return known.bitmap;
      } catch (e) {}
      delete TovrikPage.bitmaps[path];
      return null;
    },
    // A new surface whose pixels are read often: blits onto the 16-bit screen read them,
    // which is quick only for a canvas kept in memory rather than on a graphics card.
    makeReadableSurface: function(width, height, name) {
      var surface = SDL.makeSurface(width, height, 0, false, name);
      var data = SDL.surfaces[surface];
      var canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      data.canvas = canvas;
      data.ctx = canvas.getContext('2d', { willReadFrequently: true });
      return surface;
    },
    // A new surface holding a decoded picture.
    surfaceOf: function(bitmap, name) {
      var surface = TovrikPage.makeReadableSurface(bitmap.width, bitmap.height, 'load:' + name);
      var context = SDL.surfaces[surface].ctx;
      context.globalCompositeOperation = 'copy';
      context.drawImage(bitmap, 0, 0);
      context.globalCompositeOperation = 'source-over';
      return surface;
    },
    // Decodes a picture file with the browser's decoder into a new surface, and hands the
    // surface to `done` (0 when there is no file or it is no picture). A file is decoded
    // once: the game loads its pictures again for every drawing, the page keeps them.
    decode: function(bytes, name, done) {
      if (!bytes) {
        done(0);
        return;
      }
      var node = null;
      try {
        node = FS.lookupPath(name, { follow: true }).node;
      } catch (e) {}
      createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' })
        .then(function(bitmap) {
          if (node) TovrikPage.bitmaps[name] = { node: node, timestamp: node.timestamp, bitmap: bitmap };
          done(TovrikPage.surfaceOf(bitmap, name));
        }, function() {
          done(0);
        });
    },
    listening: false,
    listen: function() {
      if (TovrikPage.listening) return;
      TovrikPage.listening = true;
      document.addEventListener('fullscreenchange', function() {
        var canvas = Module['canvas'];
        SDL.receiveEvent({ type: 'resize', w: canvas.width, h: canvas.height });
      });
    },
  },

  SDL_SetVideoMode__deps: ['$TovrikPage', 'tovrik_sdl_set_video_mode'],
  SDL_SetVideoMode__sig: 'iiiii',
  SDL_SetVideoMode: function(width, height, depth, flags) {
    TovrikPage.screenDepth = depth;
    return _tovrik_sdl_set_video_mode(width, height, depth, flags);
  },

  SDL_UpperBlit__deps: ['$SDL', '$TovrikPage'],
  SDL_UpperBlit__sig: 'iiiii',
  SDL_UpperBlit: function(source, sourceRect, target, targetRect) {
    if (target === SDL.screen && TovrikPage.screenDepth === 16) {
      return TovrikPage.blitTo16Bits(source, sourceRect, targetRect);
    }
    return TovrikPage.blitCanvas(source, sourceRect, target, targetRect);
  },

  // Asynchronous when the picture must be decoded: all that work is done once, in the
  // function given to handleSleep, which Asyncify does not run again when the game resumes.
  IMG_Load__deps: ['$TovrikPage', '$PATH_FS'],
  IMG_Load: function(filename) {
    var path = PATH_FS.resolve(UTF8ToString(filename));
    if (Asyncify.state === Asyncify.State.Normal) {
      var decoded = TovrikPage.decoded(path);
      if (decoded) return TovrikPage.surfaceOf(decoded, path);
    }
    return Asyncify.handleSleep(function(wakeUp) {
      TovrikPage.decode(TovrikPage.readFile(path), path, wakeUp);
    });
  },

  IMG_Load_RW__deps: ['$TovrikPage', '$PATH_FS', 'SDL_FreeRW'],
  IMG_Load_RW: function(stream, freeSource) {
    return Asyncify.handleSleep(function(wakeUp) {
      var source = SDL.rwops[stream], bytes = null, name = 'a picture in memory';
      if (source && source.filename !== undefined) {
        name = PATH_FS.resolve(source.filename);
        bytes = TovrikPage.readFile(name);
      } else if (source && source.bytes) {
        bytes = HEAPU8.slice(source.bytes, source.bytes + source.count);
      }
      if (source && freeSource) _SDL_FreeRW(stream);
      TovrikPage.decode(bytes, name, wakeUp);
    });
  },
  SDL_LoadBMP_RW: 'IMG_Load_RW',

  // The window's icon becomes the page's.
  SDL_WM_SetIcon__deps: ['$SDL'],
  SDL_WM_SetIcon: function(icon) {
    var picture = SDL.surfaces[icon];
    if (!picture || !picture.canvas) return;
    var link = document.querySelector('link[rel="icon"]');
    if (!link) {
      link = document.createElement('link');
      link.rel = 'icon';
      document.head.appendChild(link);
    }
    link.href = picture.canvas.toDataURL('image/png');
  },

  TTF_RenderUTF8_Shaded__deps: ['$SDL', '$SDL_ttfContext', '$TovrikPage'],
  TTF_RenderUTF8_Shaded: function(font, text, foreground, background) {
    var fontData = SDL.fonts[font];
    var string = UTF8ToString(text);
    var live = document.getElementById('status');
    if (live) live.textContent = string;
    if (!fontData || string.length === 0) return 0;
    var fontString = SDL.makeFontString(fontData.size, fontData.name);
    var measure = SDL_ttfContext();
    measure.font = fontString;
    var metrics = measure.measureText(string);
    var ascent = Math.ceil(metrics.fontBoundingBoxAscent);
    var descent = Math.floor(metrics.fontBoundingBoxDescent);
    var width = Math.ceil(metrics.width);
    var height = ascent + descent + 1;
    if (width <= 0) return 0;
    var surface = TovrikPage.makeReadableSurface(width, height, 'text:' + string);
    var context = SDL.surfaces[surface].ctx;
    context.save();
    context.fillStyle = SDL.loadColorToCSSRGB(background);
    context.fillRect(0, 0, width, height);
    context.fillStyle = SDL.loadColorToCSSRGB(foreground);
    context.font = fontString;
    context.textBaseline = 'alphabetic';
    context.fillText(string, 0, ascent);
    context.restore();
    return surface;
  },

  SDL_WM_ToggleFullScreen__deps: ['$TovrikPage'],
  SDL_WM_ToggleFullScreen: function(surface) {
    TovrikPage.listen();
    return Asyncify.handleSleep(function(wakeUp) {
      var settle = function(promise) {
        promise.then(function() { wakeUp(1); }, function() { wakeUp(0); });
      };
      try {
        if (TovrikPage.fullScreen()) {
          settle(document.exitFullscreen());
        } else {
          var element = TovrikPage.gameElement();
          if (!element.requestFullscreen) {
            wakeUp(0);
            return;
          }
          settle(element.requestFullscreen({ navigationUI: 'hide' }));
        }
      } catch (e) {
        wakeUp(0);
      }
    });
  },

  tovrik_page_full_screen__deps: ['$TovrikPage'],
  tovrik_page_full_screen: function() {
    TovrikPage.listen();
    return TovrikPage.fullScreen() ? 1 : 0;
  },

  // Writes what changed in an IDBFS mount since it was last written (files whose time
  // differs, files that are gone) in one transaction. `done` gets null once the database has
  // committed it, or what went wrong: a refused request or a transaction that the browser
  // aborted (storage full, quota, IndexedDB unavailable).
  $TovrikStorage__deps: ['$IDBFS', '$FS'],
  $TovrikStorage: {
    store: function(mount, done) {
      var finished = false;
      var finish = function(error) {
        if (!finished) {
          finished = true;
          done(error);
        }
      };
      var guarded = function(step) {
        return function(error, value) {
          if (finished) return;
          if (error) return finish(error);
          try {
            step(value);
          } catch (e) {
            finish(e || new Error('storage failed'));
          }
        };
      };
      IDBFS.getLocalSet(mount, guarded(function(local) {
        IDBFS.getRemoteSet(mount, guarded(function(remote) {
          if (!local || !remote || !remote.db) throw new Error('IndexedDB unavailable');
          var transaction = remote.db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
          var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
          transaction.oncomplete = function() { finish(null); };
          transaction.onabort = function() {
            finish(transaction.error || new Error('IndexedDB transaction aborted'));
          };
          var abort = function(error) {
            try { transaction.abort(); } catch (e) {}
            finish(error);
          };
          try {
            Object.keys(local.entries).forEach(function(path) {
              var mine = local.entries[path], theirs = remote.entries[path];
              if (theirs && mine['timestamp'].getTime() == theirs['timestamp'].getTime()) return;
              IDBFS.loadLocalEntry(path, function(error, entry) {
                if (error) throw error;
                store.put(entry, path);
              });
            });
            Object.keys(remote.entries).forEach(function(path) {
              if (!local.entries[path]) store.delete(path);
            });
          } catch (e) {
            abort(e || new Error('storage failed'));
          }
        }));
      }));
    },
  },

  fd_sync__deps: ['$TovrikStorage', '$SYSCALLS', '$IDBFS'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      return {{{ cDefine('EBADF') }}};
    }
    return Asyncify.handleSleep(function(wakeUp) {
      var mount = stream.node.mount;
      if (mount.type !== IDBFS) {
        // Kept in memory only: nothing to write anywhere.
        wakeUp(0);
        return;
      }
      TovrikStorage.store(mount, function(error) {
        if (error) err('tovrik.sav: the browser refused the save: ' + error);
        wakeUp(error ? {{{ cDefine('EIO') }}} : 0);
      });
    });
  },
};

// Emscripten's own SDL_SetVideoMode, under another name, for the one above.
LibraryTovrik.tovrik_sdl_set_video_mode = LibraryManager.library.SDL_SetVideoMode;
LibraryTovrik.tovrik_sdl_set_video_mode__deps = LibraryManager.library.SDL_SetVideoMode__deps;

mergeInto(LibraryManager.library, LibraryTovrik);
