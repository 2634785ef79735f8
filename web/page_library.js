// The page's side of Tovrik's SDL: what Emscripten's SDL 1.2 lacks or does differently.
//
// - The game asks for a 16-bit screen, the canvas holds 8 bits per colour: pictures drawn
//   onto the screen are blended and cut to 16-bit colours (5 bits red and blue, 6 bits
//   green) as SDL does on the desktop, so that the page shows the desktop's very picture.
// - The pictures come in packs made by web.sh, two per layout: title-LAYOUT.pack with the title
//   and the icon, pictures-LAYOUT.pack with the rest. The page fetches the first layout's
//   title pack while the program loads and the game starts once it is unpacked; the rest of
//   that layout follows after the first picture, then the other layout
//   (Module.loadPictures). A picture of a pack still on its way is waited for.
// - Pictures are decoded by the browser when the game first loads them (IMG_Load waits for
//   the decoder) and kept decoded: nothing is decoded before the title. Blits between
//   pictures draw on their canvases alone.
// - The status line's text is rendered as SDL_ttf renders it shaded: the text in the
//   foreground colour on a box of the background colour, as wide as the text and as high as
//   SDL_ttf's line (rounded-up ascent, rounded-down descent and the baseline's own row).
//   The text is also put into the page's status line for screen readers (#status).
// - The screen in words (the describer's) goes into the page's live region, each message as a
//   new node, and the board into the page's table for screen readers, at every wait for a
//   key: then the screen is complete, and the page can be read.
// - Keys: SDL listens to no key itself (the page sets doNotCaptureKeyboard). The page hands
//   the game's own keys to Module.sendKey and leaves every other key to the browser. The
//   game waits for an event without a timer: the keyboard readers sleep until a key, a
//   change of size or of full screen, or the tab shown or hidden wakes them. SDL_Quit takes
//   away every listener that SDL and this file added, so that the page is an ordinary page
//   once the game has ended.
// - Full screen shows the page's game element full screen and lets the page's style scale
//   the canvas; the canvas keeps its size and its picture. The toggle reports success only
//   once the browser has made the switch. Where the browser allows it (Keyboard Lock),
//   Escape then goes to the game, and holding it leaves full screen. When the browser leaves
//   full screen by itself, the game gets a change of size, on which its menus draw themselves
//   again.
// - A sound device that the game keeps paused has no audio context in the page (opening the
//   mixer makes none: making one took longer than anything else before the title), and the
//   joystick that the game opens (and never reads) is not asked of the browser: a waiting
//   page wakes nothing.
// - The page keeps no `unload` listener (SDL adds one for its quit event, which the game
//   ignores): with one, a browser keeps the page out of its back/forward cache, and Back after
//   leaving the page would start the game anew.
// - The page's layout links ask the running game for the other layout (Module.switchLayout):
//   the game switches as its settings screen does when it next waits for a key, and every
//   switch of the video mode, the settings screen's too, is told to the page
//   (Module.onLayout), which marks the layout shown.
// - The saved game's directory is kept in the browser's IndexedDB: storage_library.js.
var LibraryTovrikPage = {
  $TovrikPage__deps: ['$SDL', '$FS', '$callUserCallback'],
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
    // The 8-bit values that the desktop's 16-bit screen shows for each 8-bit value of red,
    // green and blue, as read back from its window, each in its place in a 32-bit pixel.
    cut: null,
    // Blits a picture onto the 16-bit screen as SDL does: each pixel blended by its alpha
    // with what the screen holds (d + (s - d) * a / 255, rounded toward zero), then cut to
    // the screen's bits. Pictures are drawn unscaled; the source and the screen clip. The
    // game sets no surface alpha and no colour key, so neither is looked at. The picture's
    // pixels are turned into the screen's in place, 32 bits at a time, and the screen's own
    // pixels are read only where the picture is not opaque: a full-screen picture at 800x600
    // took 28 ms reading both and writing byte by byte, it takes a fraction of that.
    blitTo16Bits: function(source, sourceRect, targetRect) {
      var page = TovrikPage;
      if (!page.cut) {
        // By the 8-bit value of a channel, the value the 16-bit screen shows for it: the
        // desktop's 16-bit screen keeps 5 bits of red and blue, 6 of green, read back as
        // wide5 and wide6 give them.
        var wide5 = function(v) { return Math.floor(v * 255 / 31); };
        var wide6 = function(v) { return 4 * v + Math.floor(v / 24); };
        page.cut = { red: new Uint32Array(256), green: new Uint32Array(256), blue: new Uint32Array(256) };
        for (var v = 0; v < 256; ++v) {
          page.cut.red[v] = wide5(v >> 3);
          page.cut.green[v] = wide6(v >> 2) << 8;
          page.cut.blue[v] = wide5(v >> 3) << 16;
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
      // Pixels as 32-bit words, red in the lowest byte (every browser's byte order is
      // little-endian).
      var image = from.ctx.getImageData(sx, sy, width, height);
      var pixels = new Uint32Array(image.data.buffer);
      var red = page.cut.red, green = page.cut.green, blue = page.cut.blue;
      var screen = null;
      for (var i = 0; i < pixels.length; ++i) {
        var pixel = pixels[i];
        var a = pixel >>> 24;
        var r = pixel & 255, g = (pixel >>> 8) & 255, b = (pixel >>> 16) & 255;
        if (a !== 255) {
          if (!screen) screen = new Uint32Array(to.ctx.getImageData(x, y, width, height).data.buffer);
          var under = screen[i];
          if (a === 0) {
            pixels[i] = under;
            continue;
          }
          var ur = under & 255, ug = (under >>> 8) & 255, ub = (under >>> 16) & 255;
          r = ur + (((r - ur) * a / 255) | 0);
          g = ug + (((g - ug) * a / 255) | 0);
          b = ub + (((b - ub) * a / 255) | 0);
        }
        pixels[i] = (0xff000000 | blue[b] | green[g] | red[r]) >>> 0;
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
          var surface = TovrikPage.surfaceOf(bitmap, name);
          // The game goes on (drawing the picture, as a rule) in a task of its own: with this
          // one it made the longest task before the title on a slow phone.
          TovrikPage.soon(function() { done(surface); });
        }, function() {
          done(0);
        });
    },
    // Runs `then` in a task of its own, at once after the tasks already waiting; unlike a
    // timer, it is not held back in a tab in the background.
    soon: function(then) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function() {
        channel.port1.close();
        then();
      };
      channel.port2.postMessage(null);
    },
    // The packs of pictures by their file's name: { promise, arrived }.
    packs: {},
    // Unpacks a pack into the start directory: a 4-byte little-endian length, that many bytes
    // of JSON naming each file below img/ with its size, then the files' bytes one after the
    // other. A few files at a time, each few in a task of its own: a whole layout at once kept
    // a slow phone's page from answering for a tenth of a second. Resolves once all are in.
    unpack: function(buffer) {
      var view = new DataView(buffer);
      var length = view.getUint32(0, true);
      var index = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
      var at = 4 + length;
      var files = index.map(function(file) {
        var start = at;
        at += file.size;
        return { path: '/img/' + file.name, bytes: new Uint8Array(buffer, start, file.size) };
      });
      return new Promise(function(resolve) {
        (function some() {
          files.splice(0, 6).forEach(function(file) {
            FS.mkdirTree(file.path.slice(0, file.path.lastIndexOf('/')));
            FS.writeFile(file.path, file.bytes);
          });
          if (files.length) setTimeout(some);
          else resolve();
        })();
      });
    },
    // The pack `name`, fetched from `response` (a promise of the fetch's response) or else
    // from the site; a pack asked for again is the same one. It resolves once its pictures
    // are in the start directory, or are known not to come (told on the console).
    loadPack: function(name, response) {
      var pack = TovrikPage.packs[name];
      if (pack) return pack;
      pack = TovrikPage.packs[name] = { arrived: false };
      pack.promise = (response || fetch(locateFile(name))).then(function(answer) {
        if (!answer.ok) throw new Error(answer.status + ' ' + answer.statusText);
        return answer.arrayBuffer();
      }).then(TovrikPage.unpack).catch(function(error) {
        console.error('Tovrik: the pictures of ' + name + ' did not load: ' + error);
      }).then(function() {
        pack.arrived = true;
      });
      return pack;
    },
    // Both packs of `layout` ("320x240"), as one.
    loadPictures: function(layout) {
      var packs = [TovrikPage.loadPack('title-' + layout + '.pack'),
                   TovrikPage.loadPack('pictures-' + layout + '.pack')];
      return {
        arrived: packs[0].arrived && packs[1].arrived,
        promise: Promise.all([packs[0].promise, packs[1].promise]),
      };
    },
    // The keyboard readers' wait: the function that resumes the game, while it waits.
    waiting: null,
    wake: function() {
      var resume = TovrikPage.waiting;
      if (resume) {
        TovrikPage.waiting = null;
        // The game runs on from here, and may end: its exit is handled as in any callback.
        callUserCallback(resume);
      }
    },
    // One of the game's keys, from the page (a key press, or a key of the page's own).
    ended: false,
    sendKey: function(event) {
      if (TovrikPage.ended) return;
      SDL.receiveEvent(event);
      TovrikPage.wake();
    },
    // The page's events that the game follows, added once the game draws and taken away when
    // it ends.
    listening: false,
    handlers: {
      fullscreenchange: function() {
        TovrikPage.releaseWords();
        if (!TovrikPage.fullScreen()) TovrikPage.releaseEscape();
        var canvas = Module['canvas'];
        SDL.receiveEvent({ type: 'resize', w: canvas.width, h: canvas.height });
        TovrikPage.wake();
      },
      resize: function() { TovrikPage.wake(); },
      visibilitychange: function() { TovrikPage.wake(); },
    },
    listen: function() {
      if (TovrikPage.listening) return;
      TovrikPage.listening = true;
      document.addEventListener('fullscreenchange', TovrikPage.handlers.fullscreenchange);
      window.addEventListener('resize', TovrikPage.handlers.resize);
      document.addEventListener('visibilitychange', TovrikPage.handlers.visibilitychange);
    },
    stop: function() {
      TovrikPage.ended = true;
      TovrikPage.listening = false;
      TovrikPage.waiting = null;
      TovrikPage.releaseEscape();
      document.removeEventListener('fullscreenchange', TovrikPage.handlers.fullscreenchange);
      window.removeEventListener('resize', TovrikPage.handlers.resize);
      document.removeEventListener('visibilitychange', TovrikPage.handlers.visibilitychange);
      // What SDL_SetVideoMode added.
      ['touchstart', 'touchend', 'touchmove', 'mousedown', 'mouseup', 'mousemove', 'DOMMouseScroll',
       'mousewheel', 'wheel', 'mouseout'].forEach(function(name) {
        Module['canvas'].removeEventListener(name, SDL.receiveEvent, true);
      });
      SDL.events = [];
    },
    // The width of the layout the page asked for (320 or 800), until the game takes the
    // request; 0 when there is none.
    wantedWidth: 0,
    switchLayout: function(width) {
      if (TovrikPage.ended || (width !== 320 && width !== 800)) return;
      TovrikPage.wantedWidth = width;
      TovrikPage.wake();
    },
    // In full screen, Escape goes to the game where the browser lets a page keep it (it then
    // leaves full screen when held down); the page says which.
    escapeKept: false,
    keepEscape: function() {
      var told = function(kept) {
        TovrikPage.escapeKept = kept;
        if (Module['onEscapeKept']) Module['onEscapeKept'](kept);
      };
      var keyboard = navigator.keyboard;
      if (!keyboard || !keyboard.lock) return told(false);
      keyboard.lock(['Escape']).then(function() {
        told(TovrikPage.fullScreen());
      }, function() {
        told(false);
      });
    },
    // The live region: one element whose text each message replaces (a new node each time
    // moved a screen reader's reading position, and with it its mode); every other message
    // ends in a no-break space, so that the same words twice are read twice. The messages of
    // one run of the game between two yields (the computer's move, then a key pressed while
    // it thought) are joined: a screen reader reads only what the region holds once the page
    // is free.
    spokenTwice: false,
    // Words of a picture that stays only a moment (the loading picture) wait that moment and
    // are said only when nothing came after them: a screen reader reads a polite message to its
    // end, and "Loading" kept the board's words waiting.
    passingTimer: 0,
    // The words said in the game's run going on, or null.
    saidNow: null,
    say: function(words, passing) {
      var live = document.getElementById('spoken');
      if (!live || !words) return;
      clearTimeout(TovrikPage.passingTimer);
      if (passing) {
        TovrikPage.passingTimer = setTimeout(function() { TovrikPage.say(words); }, 400);
        return;
      }
      var joined = TovrikPage.saidNow !== null;
      if (joined) {
        words = TovrikPage.saidNow + ' ' + words;
      } else {
        queueMicrotask(function() { TovrikPage.saidNow = null; });
      }
      TovrikPage.saidNow = words;
      if (TovrikPage.switching) {
        TovrikPage.held = words;
        return;
      }
      if (!joined) TovrikPage.spokenTwice = !TovrikPage.spokenTwice;
      live.textContent = words + (TovrikPage.spokenTwice ? '' : '\u00a0');
    },
    // A switch of full screen makes the browser build the game element's accessible objects
    // anew (Firefox): words put into the live region meanwhile were never read. From the
    // request (or the browser's own switch) until the new objects are there (two frames and a
    // moment after the change) the last words are held, and then said.
    switching: false,
    held: null,
    settleTimer: 0,
    holdWords: function() {
      TovrikPage.switching = true;
      clearTimeout(TovrikPage.settleTimer);
    },
    releaseWords: function() {
      TovrikPage.switching = true;
      clearTimeout(TovrikPage.settleTimer);
      requestAnimationFrame(function() {
        requestAnimationFrame(function() {
          clearTimeout(TovrikPage.settleTimer);
          TovrikPage.settleTimer = setTimeout(function() {
            TovrikPage.switching = false;
            var words = TovrikPage.held;
            TovrikPage.held = null;
            if (words) TovrikPage.say(words);
          }, 150);
        });
      });
    },
    // The table of the board: `text` is the caption and the 64 squares from the top left, a
    // line each; empty while the board is not on the screen. Only cells that changed are set.
    showBoard: function(text) {
      var words = document.getElementById('board-words');
      var table = document.getElementById('board');
      if (!words || !table) return;
      // Once shown it stays while the game runs, with the board as it was last shown: hiding it
      // while a screen reader read it threw the reader out of its focus mode.
      if (!text) return;
      words.hidden = false;
      var lines = text.split('\n');
      var body = table.tBodies[0];
      if (body.rows.length !== 8) {
        body.replaceChildren();
        for (var row = 0; row < 8; ++row) {
          var tr = body.insertRow();
          for (var column = 0; column < 8; ++column) tr.insertCell();
        }
      }
      if (table.caption.textContent !== lines[0]) table.caption.textContent = lines[0];
      for (var i = 0; i < 64; ++i) {
        var cell = body.rows[i >> 3].cells[i & 7];
        var square = lines[i + 1] || '';
        if (cell.textContent !== square) cell.textContent = square;
      }
    },
    releaseEscape: function() {
      if (!TovrikPage.escapeKept) return;
      TovrikPage.escapeKept = false;
      if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    },
  },
  $TovrikPage__postset: "Module['sendKey'] = function(event) { TovrikPage.sendKey(event); };" +
                        "Module['say'] = function(words) { TovrikPage.say(words); };" +
                        "Module['switchLayout'] = function(width) { TovrikPage.switchLayout(width); };" +
                        "Module['loadPack'] = function(name, response) { return TovrikPage.loadPack(name, response).promise; };" +
                        "Module['loadPictures'] = function(layout) { return TovrikPage.loadPictures(layout).promise; };",

  // Waits for the pack that holds the picture file `name` when it has not arrived yet;
  // returns 1 after such a wait, 0 at once when there is nothing to wait for.
  tovrik_page_await_pictures__deps: ['$TovrikPage', '$PATH_FS'],
  tovrik_page_await_pictures: function(name) {
    var layout = /^\/img\/(\d+x\d+)\//.exec(PATH_FS.resolve(UTF8ToString(name)));
    if (!layout) return 0;
    var pack = TovrikPage.loadPictures(layout[1]);
    if (pack.arrived) return 0;
    return Asyncify.handleSleep(function(wakeUp) {
      pack.promise.then(function() { wakeUp(1); });
    });
  },

  // The layout the page asked for since the last call, or 0; the request is taken.
  tovrik_page_wanted_width__deps: ['$TovrikPage'],
  tovrik_page_wanted_width: function() {
    var width = TovrikPage.wantedWidth;
    TovrikPage.wantedWidth = 0;
    return width;
  },

  // The game opened a new screen while it waited for a key: it is told as a change of size,
  // on which the keyboard readers draw again what they show.
  tovrik_page_screen_replaced__deps: ['$SDL'],
  tovrik_page_screen_replaced: function() {
    var canvas = Module['canvas'];
    SDL.receiveEvent({ type: 'resize', w: canvas.width, h: canvas.height });
  },

  tovrik_page_describe__deps: ['$TovrikPage'],
  tovrik_page_describe: function(words, board, passing) {
    TovrikPage.say(UTF8ToString(words), passing);
    TovrikPage.showBoard(UTF8ToString(board));
  },

  tovrik_page_await_event__deps: ['$TovrikPage', '$SDL'],
  tovrik_page_await_event: function() {
    TovrikPage.listen();
    return Asyncify.handleSleep(function(wakeUp) {
      // A layout link clicked while the game was busy (the computer thinking) is taken now.
      if (SDL.events.length || TovrikPage.wantedWidth) {
        wakeUp();
      } else {
        TovrikPage.waiting = wakeUp;
      }
    });
  },

  // A paused sound device has no audio context: a running one renders silence all the time,
  // a few percent of a core, and Emscripten's SDL_mixer resumes a suspended one at the first
  // key (Firefox's audio graph then kept running even once it was suspended again). The
  // context is closed while the game keeps the device paused, and made again when it plays.
  SDL_PauseAudio__deps: ['$SDL', 'tovrik_sdl_pause_audio'],
  SDL_PauseAudio: function(pauseOn) {
    _tovrik_sdl_pause_audio(pauseOn);
    if (pauseOn) {
      var context = SDL.audioContext;
      if (context) {
        SDL.audioContext = null;
        // SDL_mixer's wait for the first key would resume it: a closed context only refuses.
        context.resume = function() { return Promise.resolve(); };
        context.close().catch(function() {});
      }
    } else if (!SDL.audioContext) {
      SDL.openAudioContext();
    }
  },

  // The game opens the first joystick and never reads it. Asking the browser for its gamepads
  // would start its gamepad polling for the rest of the page's life (Chromium: a thread that
  // wakes about 180 times a second): in the page there is no joystick to open.
  SDL_JoystickOpen: function(deviceIndex) {
    return 0;
  },

  // SDL's quit event at `unload` would come when the page is gone: the game has nothing to do
  // then, and the listener keeps the page out of the back/forward cache (and `unload` is
  // deprecated: merely adding a listener is reported). SDL's own SDL_Init runs with a window
  // that adds no listener for it.
  SDL_Init__deps: ['$SDL', 'tovrik_sdl_init'],
  SDL_Init__sig: 'ii',
  SDL_Init: function(flags) {
    var add = window.addEventListener;
    window.addEventListener = function(type) {
      if (type !== 'unload') return add.apply(this, arguments);
    };
    try {
      return _tovrik_sdl_init(flags);
    } finally {
      window.addEventListener = add;
    }
  },

  // The mixer's settings, without an audio context: the game keeps the device paused, and
  // SDL_PauseAudio above makes the context when the device plays.
  Mix_OpenAudio__deps: ['$SDL'],
  Mix_OpenAudio__sig: 'iiiii',
  Mix_OpenAudio: function(frequency, format, channels, chunksize) {
    SDL.allocateChannels(32);
    SDL.mixerFrequency = frequency;
    SDL.mixerFormat = format;
    SDL.mixerNumChannels = channels;
    SDL.mixerChunkSize = chunksize;
    return 0;
  },

  SDL_Quit__deps: ['$TovrikPage', 'tovrik_sdl_quit'],
  SDL_Quit: function() {
    TovrikPage.stop();
    _tovrik_sdl_quit();
  },

  SDL_SetVideoMode__deps: ['$TovrikPage', 'tovrik_sdl_set_video_mode'],
  SDL_SetVideoMode__sig: 'iiiii',
  SDL_SetVideoMode: function(width, height, depth, flags) {
    TovrikPage.screenDepth = depth;
    var surface = _tovrik_sdl_set_video_mode(width, height, depth, flags);
    if (surface && Module['onLayout']) Module['onLayout'](width, height);
    return surface;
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

  // The window's icon becomes the page's. The browser encodes it as PNG away from the page's
  // own work (toBlob copies the picture at once, so the game may free it): encoded here it
  // was most of a task before the title on a slow phone.
  SDL_WM_SetIcon__deps: ['$SDL'],
  SDL_WM_SetIcon: function(icon) {
    var picture = SDL.surfaces[icon];
    if (!picture || !picture.canvas) return;
    picture.canvas.toBlob(function(png) {
      if (!png) return;
      var link = document.querySelector('link[rel="icon"]');
      if (!link) {
        link = document.createElement('link');
        link.rel = 'icon';
        document.head.appendChild(link);
      }
      var reader = new FileReader();
      reader.onload = function() { link.href = reader.result; };
      reader.readAsDataURL(png);
    }, 'image/png');
  },

  TTF_RenderUTF8_Shaded__deps: ['$SDL', '$SDL_ttfContext', '$TovrikPage'],
  TTF_RenderUTF8_Shaded: function(font, text, foreground, background) {
    var fontData = SDL.fonts[font];
    var string = UTF8ToString(text);
    var line = document.getElementById('status');
    if (line) line.textContent = string;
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
      TovrikPage.holdWords();
      var settle = function(promise, entering) {
        promise.then(function() {
          if (entering) TovrikPage.keepEscape();
          wakeUp(1);
        }, function() {
          TovrikPage.releaseWords();
          wakeUp(0);
        });
      };
      try {
        if (TovrikPage.fullScreen()) {
          TovrikPage.releaseEscape();
          settle(document.exitFullscreen(), false);
        } else {
          var element = TovrikPage.gameElement();
          if (!element.requestFullscreen) {
            TovrikPage.releaseWords();
            wakeUp(0);
            return;
          }
          settle(element.requestFullscreen({ navigationUI: 'hide' }), true);
        }
      } catch (e) {
        TovrikPage.releaseWords();
        wakeUp(0);
      }
    });
  },

  tovrik_page_full_screen__deps: ['$TovrikPage'],
  tovrik_page_full_screen: function() {
    TovrikPage.listen();
    return TovrikPage.fullScreen() ? 1 : 0;
  },
};

// Emscripten's own SDL_SetVideoMode, under another name, for the one above.
LibraryTovrikPage.tovrik_sdl_set_video_mode = LibraryManager.library.SDL_SetVideoMode;
LibraryTovrikPage.tovrik_sdl_set_video_mode__deps = LibraryManager.library.SDL_SetVideoMode__deps;
// And its SDL_Init, SDL_PauseAudio and SDL_Quit, for the ones above.
LibraryTovrikPage.tovrik_sdl_init = LibraryManager.library.SDL_Init;
LibraryTovrikPage.tovrik_sdl_init__deps = LibraryManager.library.SDL_Init__deps;
LibraryTovrikPage.tovrik_sdl_pause_audio = LibraryManager.library.SDL_PauseAudio;
LibraryTovrikPage.tovrik_sdl_pause_audio__deps = LibraryManager.library.SDL_PauseAudio__deps;
LibraryTovrikPage.tovrik_sdl_quit = LibraryManager.library.SDL_Quit;
LibraryTovrikPage.tovrik_sdl_quit__deps = LibraryManager.library.SDL_Quit__deps;

mergeInto(LibraryManager.library, LibraryTovrikPage);
