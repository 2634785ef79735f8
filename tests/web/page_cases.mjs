// Tovrik's page played in a real headless browser: one case of the table below per run.
//
//   node page_cases.mjs chromium|firefox CASE
//
// The built site is served from TOVRIK_WEB_SITE on 127.0.0.1; puppeteer-core comes from
// TOVRIK_WEB_DRIVER (npm's folder with the lockfile's packages), Chromium from CHROMIUM
// (default /usr/bin/chromium), Firefox from FIREFOX (default /usr/bin/firefox-esr, driven
// through WebDriver BiDi), the desktop game's screenshots from TOVRIK_SOURCE_DIR's
// docs/screenshots and the pictures the site was made from from TOVRIK_WEB_PICTURES (the
// artwork tool's img/). A failed picture check leaves what the page showed in
// TOVRIK_WEB_FAILURES; the phone cases leave a picture of the page in play in
// TOVRIK_WEB_SCREENSHOTS (the README's docs/screenshots/phone-*.png).
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { differences, readPng, writePng } from './pictures.mjs';
import { serveSite } from './site_server.mjs';

const env = (name, fallback) => {
  const value = process.env[name] ?? fallback;
  if (value === undefined) throw new Error(`${name} is not set`);
  return value;
};
const site = env('TOVRIK_WEB_SITE');
const puppeteer = createRequire(join(env('TOVRIK_WEB_DRIVER'), 'package.json'))('puppeteer-core');
const engines = {
  chromium: { browser: 'chrome', executablePath: env('CHROMIUM', '/usr/bin/chromium'),
              args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync'] },
  firefox: { browser: 'firefox', executablePath: env('FIREFOX', '/usr/bin/firefox-esr'),
             extraPrefsFirefox: { 'full-screen-api.allow-trusted-requests-only': false,
                                  'full-screen-api.transition-duration.enter': '0 0',
                                  'full-screen-api.transition-duration.leave': '0 0',
                                  'browser.shell.checkDefaultBrowser': false } },
};
let engine = null;
const screenshots = join(env('TOVRIK_SOURCE_DIR'), 'docs', 'screenshots');
const pictures = env('TOVRIK_WEB_PICTURES');
const failures = env('TOVRIK_WEB_FAILURES', join(tmpdir(), 'tovrik-web-failures'));

// Both layouts as the game places them (the game's app/layout.h).
const layouts = {
  '320x240': { query: '', width: 320, height: 240, boardLeft: 110, boardTop: 10, square: 25,
               statusTop: 220, fullScreenValue: { x: 180, y: 101 } },
  '800x600': { query: '?big', width: 800, height: 600, boardLeft: 200, boardTop: 100, square: 50,
               statusTop: 575, fullScreenValue: { x: 480, y: 190 } },
};
const statusLine = (layout) => ({ x: 0, y: layout.statusTop, width: layout.width, height: 20 });

const pictureCache = new Map();
function sitePicture(layout, name) {
  const path = join(pictures, layout.width === 800 ? '800x600' : '320x240', name);
  if (!pictureCache.has(path)) pictureCache.set(path, readPng(readFileSync(path)));
  return pictureCache.get(path);
}

// A saved game as the game writes it: eight rows from the top, '.' empty, 'w' 'W' White's
// man and king, 'b' 'B' Black's, then turn, both counters, last-moved square and the flags.
function savedGame(rows, { turn = 1, white = 8, black = 8 } = {}) {
  const codes = { '.': 0, w: 1, W: 2, b: 3, B: 4 };
  return rows.map((row) => [...row].map((piece) => codes[piece]).join('') + '\n').join('') +
         `${turn}${white}${black}0000`;
}

class CheckFailed extends Error {}
function check(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

async function until(what, attempt, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const complaint = await attempt();
    if (complaint === null) return;
    if (Date.now() > deadline) throw new CheckFailed(`${what}: ${complaint}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}


const keyNames = { Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight',
                   Return: 'Enter', space: ' ', Escape: 'Escape', n: 'n' };

// The box around the status line's text (light on dark) in `picture`: its left, right, top
// and bottom pixel.
function inkBox(picture, layout) {
  const box = { left: Infinity, right: -1, top: Infinity, bottom: -1 };
  for (let y = layout.statusTop; y < Math.min(layout.statusTop + 20, picture.height); ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const at = (y * picture.width + x) * 4;
      if (Math.max(picture.data[at], picture.data[at + 1], picture.data[at + 2]) >= 128) {
        box.left = Math.min(box.left, x);
        box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y);
        box.bottom = Math.max(box.bottom, y);
      }
    }
  }
  return box;
}

// Every tab that a case opened.
const games = [];

// One tab with the game, with everything it writes to the console.
class Game {
  constructor(page, layout) {
    this.page = page;
    this.layout = layout;
    this.lines = [];
    games.push(this);
    page.on('console', (message) => this.lines.push(message.text()));
    page.on('pageerror', (error) => this.lines.push(`page error: ${error.message}`));
  }

  async waitForLine(text, timeout = 10000) {
    await until(`the console line "${text}"`, () =>
      this.lines.includes(text) ? null : `the console has ${JSON.stringify(this.lines.slice(-6))}`,
      timeout);
  }

  // Presses the keys one at a time; each is taken by the game before the next comes, so
  // that each is a batch of its own, as a player's keys are.
  async press(keys) {
    for (const key of keys.split(' ').filter(Boolean)) {
      await this.page.keyboard.press(keyNames[key] || key);
      await this.settle();
    }
  }

  // Taps the on-screen keys by their names, one at a time, as `press` presses keys.
  async tap(names) {
    for (const name of names.split(' ').filter(Boolean)) {
      await this.page.tap(`#game button.key-${name.toLowerCase()}`);
      await this.settle();
    }
  }

  async settle() {
    await this.page.waitForFunction(() => SDL.events.length === 0, { polling: 10, timeout: 10000 });
  }

  async picture() {
    const { width, height, pixels } = await this.page.evaluate(() => {
      const canvas = Module.canvas;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return { width: canvas.width, height: canvas.height, pixels: btoa(text) };
    });
    return { width, height, data: Buffer.from(pixels, 'base64') };
  }

  // Waits until the canvas shows `expected` (within 8 per channel) in `area`, skipping the
  // rectangles of `skip`. Firefox keeps a canvas's colours premultiplied by their alpha: the
  // half-transparent edge pixels of a picture read back from it may be blended into the
  // screen one 16-bit step (9) away from the desktop's.
  async expectScreen(name, expected, options = {}) {
    options = { tolerance: engine === 'firefox' ? 9 : 8, ...options };
    let shown = null;
    try {
      await until(`the page shows ${name}`, async () => {
        shown = await this.picture();
        if (shown.width !== this.layout.width || shown.height !== this.layout.height) {
          return `the canvas is ${shown.width}x${shown.height}`;
        }
        const { count, first } = differences(shown, expected, options);
        return count === 0 ? null :
          `${count} pixels differ, first at (${first.x}, ${first.y}): ` +
          `${first.shown} instead of ${first.expected}`;
      });
    } catch (error) {
      if (shown) {
        mkdirSync(failures, { recursive: true });
        writeFileSync(join(failures, `${name}-shown.png`), writePng(shown));
      }
      throw error;
    }
  }

  async expectSquare(column, row, picture) {
    const { boardLeft, boardTop, square } = this.layout;
    const area = { x: boardLeft + (column - 1) * square, y: boardTop + (row - 1) * square,
                   width: square, height: square };
    await this.expectScreen(`square (${column}, ${row}) with ${picture}`,
                            sitePicture(this.layout, picture), { area });
  }

  // The whole board as `rows` says, except the squares in `skip` ("column,row").
  async expectBoard(rows, skip = []) {
    const pictures = { '.': 'black.png', w: 'unit_1.png', W: 'unit_2.png', b: 'unit_3.png',
                       B: 'unit_4.png' };
    for (let row = 1; row <= 8; ++row) {
      for (let column = 1; column <= 8; ++column) {
        if (skip.includes(`${column},${row}`)) continue;
        const dark = (column + row) % 2 === 1;
        await this.expectSquare(column, row, dark ? pictures[rows[row - 1][column - 1]] : 'white.png');
      }
    }
  }

  async status() {
    return this.page.$eval('#status', (element) => element.textContent);
  }

  async expectStatus(text) {
    await until(`the status line "${text}"`, async () => {
      const shown = await this.status();
      return shown === text ? null : `it says "${shown}"`;
    });
  }

  // The saved game as this tab holds it in memory.
  async savedGameText() {
    return this.page.evaluate(() => FS.readFile('/save/tovrik.sav', { encoding: 'utf8' }));
  }

  // Puts `text` into the browser's storage as the saved game, as a save in another tab would.
  async putSavedGame(text) {
    await this.putStoredFile('tovrik.sav', text);
  }

  // The names of the files in the browser's storage.
  async storedNames() {
    return this.page.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open('tovrik', 1);
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const keys = request.result.transaction(['files']).objectStore('files').getAllKeys();
        keys.onsuccess = () => { request.result.close(); resolve(keys.result.sort()); };
      };
    }));
  }

  // Puts the file `name` with `text` into the browser's storage.
  async putStoredFile(name, text) {
    await this.page.evaluate((name, content) => new Promise((resolve, reject) => {
      const request = indexedDB.open('tovrik', 1);
      request.onupgradeneeded = () => {
        request.result.createObjectStore('files');
        request.result.createObjectStore('notes');
      };
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const transaction = request.result.transaction(['files'], 'readwrite');
        transaction.objectStore('files').put({ timestamp: Date.now(), mode: 0o100666,
          contents: new TextEncoder().encode(content) }, name);
        transaction.oncomplete = () => { request.result.close(); resolve(); };
        transaction.onabort = () => reject(transaction.error);
      };
    }), name, text);
  }

  // Resolves to what the key's events told the page after all its handlers: [type,
  // defaultPrevented] of each, and where the focus went.
  async keyOutcome(key, modifiers = []) {
    await this.page.evaluate(() => {
      window.seen = [];
      window.record = window.record || ((event) => {
        if (!['Control', 'Alt', 'Shift', 'Meta'].includes(event.key)) {
          window.seen.push([event.type, event.defaultPrevented]);
        }
        // The test itself keeps a reload from happening.
        if (event.key === 'F5') event.preventDefault();
      });
      addEventListener('keydown', window.record);
      addEventListener('keyup', window.record);
    });
    for (const modifier of modifiers) await this.page.keyboard.down(modifier);
    await this.page.keyboard.press(key);
    for (const modifier of [...modifiers].reverse()) await this.page.keyboard.up(modifier);
    return this.page.evaluate(() => ({ events: window.seen.filter(([type]) => type === 'keydown'),
                                       focus: document.activeElement?.id || document.activeElement?.tagName }));
  }
}

// A desktop's window, and a phone's screen upright and sideways (Chromium's device emulation:
// touch, a coarse pointer, the mobile viewport).
const desktop = { width: 1024, height: 768 };
const phone = (width, height) => ({ width, height, isMobile: true, hasTouch: true });
const phones = { upright: phone(390, 844), sideways: phone(844, 390) };

// Puppeteer sends emulation.setScreenOrientationOverride with every viewport. Firefox ESR 140,
// Debian 12's own, does not know it ("unknown command"); ESR 153 from its security updates
// does. No case emulates an orientation in Firefox: the command is sent only to Firefox 153
// and later.
async function leaveOutWhatFirefoxLacks(browser) {
  const major = Number(/(\d+)\./.exec(await browser.version())?.[1] ?? 0);
  if (major >= 153) return;
  const { BrowsingContext } = createRequire(join(env('TOVRIK_WEB_DRIVER'), 'package.json'))(
    join(env('TOVRIK_WEB_DRIVER'), 'lib/cjs/puppeteer/bidi/core/BrowsingContext.js'));
  BrowsingContext.prototype.setScreenOrientationOverride = async () => {};
}

// Chromium with a profile of its own; a case that restarts the browser hands the same
// profile on.
class Session {
  static async start(server, profile = mkdtempSync(join(tmpdir(), `tovrik-${engine}-`))) {
    const session = new Session();
    session.server = server;
    session.origin = `http://127.0.0.1:${server.address().port}`;
    session.profile = profile;
    session.browser = await puppeteer.launch({ ...engines[engine], headless: true,
                                               userDataDir: profile });
    if (engine === 'firefox') await leaveOutWhatFirefoxLacks(session.browser);
    return session;
  }

  async open(layout = layouts['320x240'], { wait = true, viewport = desktop, before = null } = {}) {
    const page = await this.browser.newPage();
    await page.setViewport(viewport);
    const game = new Game(page, layout);
    if (before) await page.evaluateOnNewDocument(before);
    await page.goto(`${this.origin}/${layout.query}`);
    if (wait) {
      await game.waitForLine('Start Tovrik 1.0.0...');
      await game.expectScreen('the title', sitePicture(layout, 'title.png'));
    }
    return game;
  }

  async stop() {
    await this.browser.close();
  }
}

// -- the cases ------------------------------------------------------------------------------

// A game in progress: kings on both sides and a few men (the desktop's screenshot of play).
const midgame = ['.w.w...w', 'w.....w.', '...w.w..', '..w.b...', '.W......', '..b...b.',
                 '.b.B.b.b', 'b.b.....'];

// Title, menu, settings and play against the desktop game's own screenshots, everything but
// the status line.
async function screens(session, size) {
  const layout = layouts[size];
  const reference = (name) => readPng(readFileSync(join(screenshots, `${name}-${size}.png`)));
  const outside = { skip: [statusLine(layout)] };
  const game = await session.open(layout);
  await game.expectScreen(`title-${size}`, reference('title'), outside);
  await game.press('Return');
  await game.expectScreen(`menu-${size}`, reference('menu'), outside);
  await game.press('Down Down Down Down Return');
  await game.waitForLine('Menu: Config');
  await game.expectScreen(`settings-${size}`, reference('settings'), outside);
  await game.putSavedGame(savedGame(midgame, { white: 6, black: 5 }));
  await game.press('Down Down Down Return');
  await game.waitForLine('Conf: Exit');
  await game.press('Up Return');
  await game.waitForLine('Menu: Load Game: OK!');
  if (size === '320x240') {
    await game.press('Down Down Down Right Right space Down Right Return');
    await game.expectStatus('Moved Unit!');
  } else {
    await game.press('Down Down Down Down Right space');
    await game.expectStatus('Choosed unit!');
  }
  await game.expectScreen(`board-${size}`, reference('board'), outside);
  // The browser draws the status line's text itself, so its pixels differ from SDL_ttf's; its
  // extent shows the font: another face, or a fallback where the page's font did not reach
  // the canvas, is several pixels wider or narrower.
  const expected = inkBox(reference('board'), layout);
  const shown = inkBox(await game.picture(), layout);
  check(Object.keys(expected).every((edge) => Math.abs(shown[edge] - expected[edge]) <= 1),
        `the status line's text spans ${JSON.stringify(shown)} instead of ${JSON.stringify(expected)}`);
}

// A step, the end of the turn, and a capture that crowns the man on the far row; the full
// redraw afterwards shows the whole board as the rules left it.
async function gamePath(session) {
  const before = ['........', 'w.......', '........', '........', '........', '..w.....',
                  '...b...b', '........'];
  const after = ['........', '........', '.w......', '........', '........', '........',
                 '.......b', '....W...'];
  const game = await session.open();
  await game.press('Return');
  await game.putSavedGame(savedGame(before));
  await game.press('Down Down Down Return');
  await game.waitForLine('Menu: Load Game: OK!');
  await game.expectBoard(before, ['1,1']);
  await game.press('Down space Down Right Return');
  await game.expectStatus('Moved Unit!');
  await game.press('n');
  await game.expectStatus('Computer Player not supported!');
  await game.press('Right Down Down Down space');
  await game.expectStatus('Choosed unit!');
  await game.press('Right Right Down Down Return');
  await game.waitForLine('Game: White [3,6] beats Black [4,7]!');
  await game.press('Up Escape Up Up Up Return');
  await game.waitForLine('Menu: Return to Game');
  await game.expectBoard(after, ['5,7']);
}

// A saved game outlives the browser: saved, Chromium closed, started again on the same
// profile, loaded.
async function saveRestartLoad(server) {
  let session = await Session.start(server);
  const profile = session.profile;
  let game = await session.open();
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Down Down Right space Down Left Return');
  await game.expectStatus('Moved Unit!');
  // Every write asks for durability "strict", and "OK!" comes after all of them completed.
  await game.page.evaluate(() => {
    window.writes = [];
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function(stores, mode, options) {
      const opened = transaction.apply(this, arguments);
      if (mode === 'readwrite') {
        const write = { durability: opened.durability ?? options?.durability ?? 'default', completed: null };
        window.writes.push(write);
        opened.addEventListener('complete', () => { write.completed = performance.now(); });
      }
      return opened;
    };
    const log = console.log;
    console.log = function(line) {
      if (String(line).endsWith('Save Game: OK!')) window.saidOk = performance.now();
      return log.apply(this, arguments);
    };
  });
  await game.press('Escape Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  const { writes, saidOk } = await game.page.evaluate(() => ({ writes: window.writes, saidOk: window.saidOk }));
  check(writes.length > 0 && writes.every((write) => write.durability === 'strict' &&
                                                     write.completed !== null && write.completed <= saidOk),
        `the save wrote ${JSON.stringify(writes)} and said OK at ${saidOk}`);
  await session.stop();

  session = await Session.start(server, profile);
  try {
    game = await session.open();
    await game.press('Return Down Down Down Return');
    await game.waitForLine('Menu: Load Game: OK!');
    await game.expectSquare(2, 3, 'black.png');
    await game.expectSquare(1, 4, 'unit_1.png');
  } finally {
    await session.stop();
    rmSync(profile, { recursive: true, force: true });
  }
}

// A save removes what saves in closed tabs left behind, and never the new file of a tab that
// may still be saving: a tab is told by the Web Lock it holds, named for the number in its
// new files' names.
async function leftovers(session) {
  const saving = await session.open();
  await saving.page.evaluate(() => {
    navigator.locks.request('tovrik-saver-123456', () => new Promise(() => {}));
  });
  const game = await session.open();
  await game.putStoredFile('tovrik.sav.tmp-123456-0', 'a game being saved');
  await game.putStoredFile('tovrik.sav.tmp-654321-3', 'a save that a closed tab left');
  await game.putStoredFile('tovrik.sav.tmp-42-0', 'a save that the earlier page left');
  await game.press('Return Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  const names = await game.storedNames();
  check(names.join() === 'tovrik.sav,tovrik.sav.tmp-123456-0', `the storage holds ${names}`);
}

// The saved game is kept in a database named for the game; a game that the earlier page kept
// in the database "/save" (Emscripten's IDBFS) is carried over, and that database stays.
async function carriedOver(session) {
  const page = await session.browser.newPage();
  // A document of the same origin that is not the game: the program shown as text.
  await page.goto(`${session.origin}/tovrik.js`);
  const text = savedGame(midgame, { white: 6, black: 5 });
  await page.evaluate((content) => new Promise((resolve, reject) => {
    const request = indexedDB.open('/save', 21);
    request.onupgradeneeded = () => {
      request.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
    };
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const transaction = request.result.transaction(['FILE_DATA'], 'readwrite');
      const files = transaction.objectStore('FILE_DATA');
      files.put({ timestamp: new Date(), mode: 0o40777 }, '/save');
      files.put({ timestamp: new Date(), mode: 0o100644, contents: new TextEncoder().encode(content) },
                '/save/tovrik.sav');
      transaction.oncomplete = () => { request.result.close(); resolve(); };
    };
  }), text);
  const game = await session.open();
  await game.press('Return Down Down Down Return');
  await game.waitForLine('Menu: Load Game: OK!');
  await game.expectBoard(midgame, ['1,1']);
  const kept = await game.page.evaluate(() => Promise.all(['tovrik', '/save'].map((name) =>
    new Promise((resolve) => {
      const request = indexedDB.open(name);
      request.onsuccess = () => {
        const db = request.result;
        const store = db.objectStoreNames.contains('files') ? 'files' : 'FILE_DATA';
        if (!db.objectStoreNames.contains(store)) {
          db.close();
          resolve('');
          return;
        }
        const keys = db.transaction([store]).objectStore(store).getAllKeys();
        keys.onsuccess = () => { db.close(); resolve(keys.result.join()); };
      };
    }))));
  check(kept[0] === 'tovrik.sav' && kept[1] === '/save,/save/tovrik.sav',
        `the databases "tovrik" and "/save" hold ${JSON.stringify(kept)}`);
}

// A save that the browser's storage refuses fails, says so, and the storage keeps no new
// game. The refusal is the one a full disk or an exceeded quota gives: the browser aborts the
// transaction that would write into IndexedDB. A save writes twice: the new file, then its
// rename over "tovrik.sav"; `kept` is how many of those writes the storage takes.
async function refusedSave(session, kept) {
  let game = await session.open();
  await game.press('Return');
  await game.page.evaluate((kept) => {
    let writes = 0;
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function(stores, mode) {
      const opened = transaction.apply(this, arguments);
      if (mode === 'readwrite' && writes++ >= kept) queueMicrotask(() => opened.abort());
      return opened;
    };
  }, kept);
  await game.press('Down Down Return');
  await game.waitForLine('Menu: Save Game: Failed!');
  await game.expectStatus('Game not saved!');
  if (kept === 0) {
    const left = await game.page.evaluate(() => FS.readdir('/save').filter((name) => name[0] !== '.'));
    check(left.length === 0, `the refused save left ${left} behind`);
  }
  // What the storage holds: the page opened again finds no saved game.
  await game.page.close();
  game = await session.open();
  await game.press('Return Down Down Down Return');
  await game.waitForLine('Menu: Load Game: Failed!');
  await game.expectStatus('No saved game!');
}

// Where the storage's directory takes no new file, the game is written over the saved game in
// place: the save says "OK!", and the page opened again loads it. When the browser's storage
// then refuses a save written in place, the save fails and the old game is written back: the
// page still holds it, and so does the storage.
async function saveInPlace(session) {
  const readOnlyStorage = (game) => game.page.evaluate(() => FS.chmod('/save', 0o555));
  const fileNumber = (game) => game.page.evaluate(() => FS.stat('/save/tovrik.sav').ino);
  let game = await session.open();
  await game.putSavedGame(savedGame(midgame));
  // The tab reads the saved game from the storage, as a load would.
  await game.page.evaluate(() => new Promise((resolve) => TovrikStorage.refresh('tovrik.sav', true, resolve)));
  await readOnlyStorage(game);
  const before = await fileNumber(game);
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Down Down Right space Down Left Return');
  await game.expectStatus('Moved Unit!');
  await game.press('Escape Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  const moved = await game.savedGameText();
  check(moved !== savedGame(midgame), 'the save written in place did not change the file');
  check(await fileNumber(game) === before, 'the save made a new file');
  const names = await game.page.evaluate(() => FS.readdir('/save').filter((name) => name[0] !== '.'));
  check(names.join() === 'tovrik.sav', `the save in place left ${names} in the storage`);
  await game.page.close();

  game = await session.open();
  await readOnlyStorage(game);
  await game.page.evaluate(() => {
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function(stores, mode) {
      const opened = transaction.apply(this, arguments);
      if (mode === 'readwrite') queueMicrotask(() => opened.abort());
      return opened;
    };
  });
  await game.press('Return Down Down Return');
  await game.waitForLine('Menu: Save Game: Failed!');
  await game.expectStatus('Game not saved!');
  check(await game.savedGameText() === moved, 'the refused save in place did not write the old game back');
  await game.page.close();

  game = await session.open();
  await game.press('Return Down Down Down Return');
  await game.waitForLine('Menu: Load Game: OK!');
  await game.expectSquare(2, 3, 'black.png');
  await game.expectSquare(1, 4, 'unit_1.png');
}

// A key held down is one key press; the game's keys do not scroll the page.
async function heldKey(session) {
  const game = await session.open();
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.page.evaluate(() => {
    const tall = document.createElement('div');
    tall.style.height = '5000px';
    document.body.append(tall);
  });
  // Held long enough for the browser to repeat it four times: five steps down would end
  // on a Black man in row 6.
  await game.page.keyboard.down('ArrowDown');
  for (let repeat = 0; repeat < 4; ++repeat) {
    await new Promise((resolve) => setTimeout(resolve, 30));
    await game.page.keyboard.down('ArrowDown');
  }
  await game.page.keyboard.up('ArrowDown');
  await game.settle();
  await game.press('space');
  // Row 2 of the first column holds a White man; row 3 is a light square.
  await game.expectStatus('Choosed unit!');
  const scrolled = await game.page.evaluate(() => scrollY);
  check(scrolled === 0, `the page scrolled by ${scrolled} pixels`);
}

// Where the page shows the canvas, in CSS pixels, the size of the page's view, and the device
// pixel ratio.
function canvasBox(page) {
  return page.evaluate(() => {
    const shown = Module.canvas.getBoundingClientRect();
    return { x: shown.left, y: shown.top, width: shown.width, height: shown.height,
             viewWidth: innerWidth, viewHeight: innerHeight, ratio: devicePixelRatio };
  });
}

// How many device pixels each of the game's pixels is wide and high where the page shows it
// as `box` says (canvasBox); 0 unless that is the same whole number both ways and the picture
// starts on a whole device pixel.
function wholeScale(box, layout) {
  const whole = (value) => Math.abs(value - Math.round(value)) < 0.01;
  const scale = box.width * box.ratio / layout.width;
  return whole(scale) && scale >= 1 && Math.abs(box.height * box.ratio / layout.height - scale) < 0.01 &&
         whole(box.x * box.ratio) && whole(box.y * box.ratio) ? Math.round(scale) : 0;
}

// Full screen on and off from the settings screen keeps the game's picture, scaled by whole
// device pixels; leaving full screen by the browser's own means shows in the game's setting.
async function fullScreen(session) {
  const layout = layouts['320x240'];
  const game = await session.open(layout);
  await game.press('Return Down Down Down Down Return Down Down');
  await game.waitForLine('Menu: Config');
  const picture = await game.picture();
  const valueArea = (name) => {
    const { width, height } = sitePicture(layout, name);
    return { ...layout.fullScreenValue, width, height };
  };
  const showsValue = (what, name) =>
    game.expectScreen(what, sitePicture(layout, name), { area: valueArea(name) });
  const samePicture = (what) => game.expectScreen(what, picture, { skip: [valueArea('off.png')] });
  const isFullScreen = () => game.page.evaluate(() => document.fullscreenElement?.id ?? null);

  await showsValue('full screen off', 'off.png');
  await game.press('Return');
  await game.waitForLine('Conf: Switch Fullscreen On');
  await until('full screen', async () => (await isFullScreen()) === 'game' ? null : 'not full screen');
  await showsValue('full screen on', 'on.png');
  await samePicture('the settings screen in full screen');
  // As large as whole device pixels for each of the game's pixels allow, on whole device
  // pixels, in the middle of the screen.
  const box = await canvasBox(game.page);
  const shownAs = `full screen shows ${JSON.stringify(box)}`;
  const scale = wholeScale(box, layout);
  check(scale > 0, shownAs);
  check((scale + 1) * layout.width > box.viewWidth * box.ratio ||
        (scale + 1) * layout.height > box.viewHeight * box.ratio, `${shownAs}: it would fit larger`);
  check(Math.abs(box.x * 2 + box.width - box.viewWidth) <= 8 &&
        Math.abs(box.y * 2 + box.height - box.viewHeight) <= 8, `${shownAs}: not in the middle`);

  await game.press('Return');
  await game.waitForLine('Conf: Switch Fullscreen Off');
  await until('a window again', async () => (await isFullScreen()) === null ? null : 'still full screen');
  await showsValue('full screen off again', 'off.png');
  await samePicture('the settings screen after full screen');

  await game.press('Return');
  await until('full screen again', async () => (await isFullScreen()) === 'game' ? null : 'not full screen');
  await showsValue('full screen on again', 'on.png');
  const written = game.lines.length;
  await game.page.evaluate(() => document.exitFullscreen());
  await showsValue('full screen left by the browser', 'off.png');
  await samePicture('the settings screen after the browser left full screen');
  check(game.lines.length === written, `the game wrote ${game.lines.slice(written)}`);
}

// In full screen Escape opens the game menu where the browser lets the page keep it
// (Keyboard Lock, which Chromium has): the page says to hold it to leave full screen. Where
// the browser takes the first Escape to leave full screen (Firefox), the page says so, and
// the second Escape opens the menu.
async function fullScreenEscape(session) {
  const layout = layouts['320x240'];
  const menu = readPng(readFileSync(join(screenshots, 'menu-320x240.png')));
  const game = await session.open(layout);
  await game.press('Return Down Down Down Down Return Down Down Return');
  await game.waitForLine('Conf: Switch Fullscreen On');
  await game.press('Down Return');
  await game.waitForLine('Conf: Exit');
  await game.press('Up Up Up Up Return');
  await game.waitForLine('Menu: Return to Game');
  const state = () => game.page.evaluate(() => ({
    full: document.fullscreenElement?.id ?? null,
    note: document.getElementById('leave').checkVisibility() ? document.getElementById('leave').textContent : null,
  }));
  let shown = await state();
  if (engine === 'chromium') {
    check(shown.full === 'game' && shown.note === 'Hold Escape to leave full screen.',
          `full screen shows ${JSON.stringify(shown)}`);
  } else {
    check(shown.full === 'game' && shown.note === 'Escape leaves full screen; press it again for the game menu.',
          `full screen shows ${JSON.stringify(shown)}`);
    await game.press('Escape');
    await until('a window again', async () => (await state()).full === null ? null : 'still full screen');
  }
  await game.press('Escape');
  await game.expectScreen('the game menu', menu, { skip: [statusLine(layout)] });
  shown = await state();
  check(shown.full === (engine === 'chromium' ? 'game' : null), `after Escape: ${JSON.stringify(shown)}`);
}

// Exit Game ends the game as on the desktop, and the page offers to start again.
async function exitGame(session) {
  // A page address with a fragment (a bookmark of "…/#") starts again all the same.
  const game = await session.open({ ...layouts['320x240'], query: '#' });
  await game.press('Return Up');
  await game.page.keyboard.press('Enter');
  await game.waitForLine('Menu: Exit Game');
  await until('the end page', () => game.page.evaluate(() =>
    !document.getElementById('ended').hidden && document.getElementById('game').hidden
      ? null : 'the game is still shown'));
  const text = await game.page.$eval('#ended', (element) => element.innerText);
  check(/The game has ended\./.test(text) && /Start again/.test(text), `the end page says "${text}"`);
  // The end page is an ordinary page: the focus is on "Start again", and Return follows it.
  const focus = await game.page.evaluate(() => document.activeElement?.id);
  check(focus === 'again', `the focus is on ${focus}`);
  const lines = game.lines.length;
  await Promise.all([game.page.waitForNavigation(), game.page.keyboard.press('Enter')]);
  await until('the game again', () =>
    game.lines.slice(lines).includes('Start Tovrik 1.0.0...') ? null : 'no new start');
}

// While the game runs the page takes the game's keys alone: every other key, and the game's
// keys with Ctrl, Alt or Meta, reach the browser as on any page (Tab leaves the game, and
// comes back to it).
async function browserKeys(session) {
  const game = await session.open();
  // The game's focus and its focus ring, where the document has the focus (a ring shows only
  // there): none at the start, one once the keyboard's Tab brought the focus back.
  const ring = () => game.page.evaluate(() => (document.hasFocus() ?
    [document.activeElement.id, getComputedStyle(document.getElementById('frame')).outlineStyle].join(' ') : null));
  check(await ring() === 'game none', `at the start the game's focus and ring are ${await ring()}`);
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  const taken = async (key, modifiers = []) => {
    const { events } = await game.keyOutcome(key, modifiers);
    check(events.length === 1, `${[...modifiers, key].join('+')} gave ${JSON.stringify(events)}`);
    return events[0][1];
  };
  check(await taken('ArrowDown'), 'the page left ArrowDown to the browser');
  for (const [key, modifiers] of [['F5', []], ['=', ['Control']], ['ArrowDown', ['Control']],
                                  ['ArrowUp', ['Alt']], ['a', []], ['Backspace', []]]) {
    check(!(await taken(key, modifiers)), `the page kept ${[...modifiers, key].join('+')} from the browser`);
  }
  await game.settle();
  // Only the plain ArrowDown moved the cursor: row 2 of the first column holds a White man.
  await game.press('space');
  await game.expectStatus('Choosed unit!');
  // The N key with a layout that types no Latin letters (Russian: "т") is N all the same, as
  // the browser tells by its keyCode: it ends the turn, here before a move.
  const keptN = await game.page.evaluate(() => {
    const event = new KeyboardEvent('keydown', { key: 'т', code: 'KeyN', keyCode: 78, which: 78,
                                                 bubbles: true, cancelable: true });
    if (event.keyCode !== 78) Object.defineProperty(event, 'keyCode', { value: 78 });
    return !Module.canvas.dispatchEvent(event);
  });
  check(keptN, 'the page left the N key of a Russian layout to the browser');
  await game.expectStatus('First move a unit!');
  const { events, focus } = await game.keyOutcome('Tab');
  check(events.length === 1 && !events[0][1], `Tab gave ${JSON.stringify(events)}`);
  check(focus !== 'game', 'Tab left the focus on the game');
  // The keyboard brings the focus back: a player who came to the page's links (as Tab from the
  // browser's own bar does) reaches the game with Tab, and its keys play again.
  await game.page.focus('#computer-6');
  const back = await game.keyOutcome('Tab');
  check(back.focus === 'game', `Tab from the last link took the focus to ${back.focus}`);
  // Firefox's headless window gives the focus to its own bar at a Tab out of the page, and the
  // document does not have it back when the test focuses a link: there the ring is not seen.
  const shown = await ring();
  check(shown === 'game solid' || (shown === null && engine === 'firefox'),
        `after Tab the game's focus and ring are ${shown}`);
  const lines = game.lines.length;
  await game.press('Escape Return');
  await until('the game menu by the keyboard', () =>
    game.lines.slice(lines).includes('Menu: Return to Game') ? null : 'no menu line');
}

// Two tabs share the saved game: a load reads what the other tab saved, a save that the
// storage refuses keeps the other tab's game, two saves at once leave one whole game, and a
// tab's new file is held (its saver's lock) while it saves, and only then.
async function twoTabs(session) {
  // What a tab opened now loads.
  const loadedInNewTab = async () => {
    const tab = await session.open();
    await tab.press('Return Down Down Down Return');
    await tab.waitForLine('Menu: Load Game: OK!');
    return tab.savedGameText();
  };
  const later = await session.open();
  const first = await session.open();
  await first.press('Return Return');
  await first.waitForLine('Menu: Return to Game');
  await first.press('Down Down Right space Down Left Return');
  await first.expectStatus('Moved Unit!');
  await first.press('Escape Down Down Return');
  await first.waitForLine('Menu: Save Game: OK!');

  // The tab opened before that save loads it.
  await later.press('Return Down Down Down Return');
  await later.waitForLine('Menu: Load Game: OK!');
  await later.expectSquare(1, 4, 'unit_1.png');
  await later.expectSquare(2, 3, 'black.png');

  // Its own save of a new game, refused at the rename, leaves the first tab's game in the
  // storage.
  await later.press('Escape Up Up Return');
  await later.waitForLine('Menu: New Game');
  await later.page.evaluate(() => {
    let writes = 0;
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function(stores, mode) {
      const opened = transaction.apply(this, arguments);
      if (mode === 'readwrite' && writes++ >= 1) queueMicrotask(() => opened.abort());
      return opened;
    };
  });
  await later.press('Escape Down Return');
  await later.waitForLine('Menu: Save Game: Failed!');
  const third = await session.open();
  await third.press('Return Down Down Down Return');
  await third.waitForLine('Menu: Load Game: OK!');
  await third.expectSquare(1, 4, 'unit_1.png');
  await third.expectSquare(2, 3, 'black.png');

  // Two saves at once, of two different games, over a third one: one of them is in the
  // storage, whole.
  await third.press('Escape Up Up Return');
  await third.waitForLine('Menu: New Game');
  await third.putSavedGame(savedGame(midgame));
  const saved = first.lines.length;
  await Promise.all([first.press('Escape Return'), third.press('Escape Down Return')]);
  await until('the first tab saved again', () =>
    first.lines.slice(saved).includes('Menu: Save Game: OK!') ? null : 'no new save');
  await third.waitForLine('Menu: Save Game: OK!');
  const [firstGame, thirdGame] = await Promise.all([first, third].map((tab) => tab.savedGameText()));
  const stored = await loadedInNewTab();
  check(firstGame !== thirdGame && [firstGame, thirdGame].includes(stored),
        `the storage holds ${JSON.stringify(stored)} after saves of ${JSON.stringify(firstGame)} ` +
        `and ${JSON.stringify(thirdGame)}`);

  // The save that says "OK!" last is the one kept, also where its game is the very one that
  // the storage held when it began: the first tab loads a game and saves it again, held after
  // its temporary file is written while the third tab saves another game; then it goes on.
  await first.putSavedGame(savedGame(midgame));
  await first.press('Escape Down Return');
  await first.waitForLine('Menu: Load Game: OK!');
  const loaded = await first.savedGameText();
  await first.page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function(value, key) {
      const transaction = this.transaction;
      if (String(key).includes('.tmp-') && !window.heldSave) {
        let handler = null;
        window.heldSave = new Promise((resolve) => { window.releaseSave = resolve; });
        Object.defineProperty(transaction, 'oncomplete',
                              { configurable: true, get: () => handler, set: (f) => { handler = f; } });
        transaction.addEventListener('complete', (event) =>
          window.heldSave.then(() => handler && handler.call(transaction, event)));
      }
      return put.apply(this, arguments);
    };
  });
  const firstSaves = first.lines.length;
  await first.press('Escape Up');
  // Not `press`: the key's release waits in the game's queue while the save is held.
  await first.page.keyboard.press('Enter');
  await until('the first tab\'s save is held', () =>
    first.page.evaluate(() => (window.heldSave ? null : 'its temporary file is not written')));
  const thirdSaves = third.lines.length;
  await third.press('Escape Return');
  await until('the third tab saved', () =>
    third.lines.slice(thirdSaves).includes('Menu: Save Game: OK!') ? null : 'no new save');
  check(!first.lines.slice(firstSaves).some((line) => line.startsWith('Menu: Save Game')),
        'the first tab\'s save ended while it was held');
  // The first tab's new file is no leftover for the third tab's save: the first tab holds it.
  const meanwhile = await third.storedNames();
  check(meanwhile.some((name) => name.startsWith('tovrik.sav.tmp-')),
        `while the first tab saves, the storage holds ${meanwhile}`);
  await first.page.evaluate(() => window.releaseSave());
  await until('the first tab saved', () =>
    first.lines.slice(firstSaves).includes('Menu: Save Game: OK!') ? null : 'no new save');
  const kept = await loadedInNewTab();
  check(kept === loaded, `the storage holds ${JSON.stringify(kept)} after the first tab saved ` +
        `${JSON.stringify(loaded)} last, with "OK!"`);

  // Once no save is under way, no tab holds a saver's lock, not even the one whose save was
  // refused at the rename: a browser may keep no page that holds one in its back/forward cache.
  await until('every saver\'s lock let go', async () => {
    const held = await first.page.evaluate(async () =>
      (await navigator.locks.query()).held.map((lock) => lock.name));
    return held.some((name) => name.startsWith('tovrik-saver-')) ? `held: ${held}` : null;
  });
}

// A storage taken away while the page runs (the player clears the site's data, which closes
// the page's connection to its database): the next save makes it afresh and says "OK!" with
// the game kept, as a reload would.
async function storageCleared(session) {
  const game = await session.open();
  await game.press('Return Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  await game.page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase('tovrik');
    request.onsuccess = resolve;
    request.onerror = () => reject(request.error);
  }));
  const saved = game.lines.length;
  await game.press('Escape Return');
  await until('the save after the storage was cleared', () => {
    const said = game.lines.slice(saved).find((line) => line.startsWith('Menu: Save Game:'));
    return said === 'Menu: Save Game: OK!' ? null : `it said ${said}`;
  });
  const names = await game.storedNames();
  check(names.join() === 'tovrik.sav', `the storage holds ${names}`);
}

// Storage that never answers (an IndexedDB open that never completes): the game starts all
// the same, the page says that it keeps no saved game, Save fails and Load finds none.
async function silentStorage(session) {
  const game = await session.open(layouts['320x240'], {
    before: () => { IDBFactory.prototype.open = function() { return new EventTarget(); }; },
  });
  const started = await game.page.evaluate(() =>
    performance.getEntriesByName('tovrik-first-picture')[0]?.startTime);
  check(started < 3000, `the title came ${started} ms after the page was asked for`);
  await until('the note on saves', () => game.page.evaluate(() =>
    document.getElementById('no-saves').checkVisibility() ? null : 'no note'));
  await game.press('Return Down Down Return');
  await game.waitForLine('Menu: Save Game: Failed!');
  await game.expectStatus('Game not saved!');
  await game.press('Escape Down Return');
  await game.waitForLine('Menu: Load Game: Failed!');
  await game.expectStatus('No saved game!');
}

// Each of the game's pixels is a whole number of device pixels at device pixel ratios 1.25
// and 1.5 (the screenshot shows the canvas enlarged without uneven rows or columns); a
// window too small for the game's size shows it shrunk smoothly.
async function devicePixels(session) {
  const layout = layouts['320x240'];
  for (const ratio of [1.25, 1.5]) {
    const game = await session.open(layout, { viewport: { width: 1024, height: 768, deviceScaleFactor: ratio } });
    const box = await canvasBox(game.page);
    const k = wholeScale(box, layout);
    check(k > 0 && box.ratio === ratio, `at ${ratio} the canvas is shown at ${JSON.stringify(box)}`);
    const picture = await game.picture();
    const enlarged = { width: picture.width * k, height: picture.height * k,
                       data: Buffer.alloc(picture.width * k * picture.height * k * 4) };
    for (let y = 0; y < enlarged.height; ++y) {
      for (let x = 0; x < enlarged.width; ++x) {
        picture.data.copy(enlarged.data, (y * enlarged.width + x) * 4,
                          (Math.floor(y / k) * picture.width + Math.floor(x / k)) * 4,
                          (Math.floor(y / k) * picture.width + Math.floor(x / k)) * 4 + 4);
      }
    }
    const screen = readPng(await game.page.screenshot());
    const shot = { width: Math.round(box.width * ratio), height: Math.round(box.height * ratio) };
    shot.data = Buffer.alloc(shot.width * shot.height * 4);
    for (let y = 0; y < shot.height; ++y) {
      const from = ((Math.round(box.y * ratio) + y) * screen.width + Math.round(box.x * ratio)) * 4;
      screen.data.copy(shot.data, y * shot.width * 4, from, from + shot.width * 4);
    }
    const { count, first } = differences(shot, enlarged);
    if (count) {
      mkdirSync(failures, { recursive: true });
      writeFileSync(join(failures, `device-pixels-${ratio}-shown.png`), writePng(shot));
    }
    check(shot.width === enlarged.width && count === 0,
          `at ${ratio} the screen shows ${shot.width}x${shot.height} with ${count} pixels off ` +
          `the enlarged canvas, first ${JSON.stringify(first)}`);
    await game.page.close();
  }
  const game = await session.open(layouts['800x600'], { viewport: { width: 1366, height: 640 } });
  const shown = await game.page.evaluate(() => ({ width: Module.canvas.getBoundingClientRect().width,
                                                  rendering: getComputedStyle(Module.canvas).imageRendering }));
  check(shown.width < 800 && shown.rendering === 'auto',
        `800x600 in a 1366x640 window is shown ${shown.width} wide, ${shown.rendering}`);
}

// A page that waits for a key sets no timer, renders no sound (the game has its sound device
// paused) and has the browser poll no gamepad (the game reads none): nothing runs until the
// player's next key.
async function waitingCostsNothing(session) {
  const game = await session.open(layouts['320x240'], {
    before: () => {
      window.gamepadQueries = 0;
      const getGamepads = Navigator.prototype.getGamepads;
      Navigator.prototype.getGamepads = function() {
        ++window.gamepadQueries;
        return getGamepads.apply(this, arguments);
      };
      window.audio = [];
      const Audio = window.AudioContext;
      window.AudioContext = function() {
        const context = new Audio(...arguments);
        window.audio.push(context);
        return context;
      };
      window.timers = 0;
      for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {
        const original = window[name];
        window[name] = function() {
          ++window.timers;
          return original.apply(this, arguments);
        };
      }
    },
  });
  const timersWhile = async (what) => {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const before = await game.page.evaluate(() => window.timers);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const set = await game.page.evaluate(() => window.timers) - before;
    check(set === 0, `waiting ${what}, the page set ${set} timers in 2 s`);
    const sound = await game.page.evaluate(() => window.audio.map((context) => context.state));
    check(sound.every((state) => state === 'closed'), `waiting ${what}, the page's audio is ${sound}`);
  };
  await timersWhile('at the title');
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await timersWhile('in play');
  await game.press('Down space');
  await game.expectStatus('Choosed unit!');
  const queries = await game.page.evaluate(() => window.gamepadQueries);
  check(queries === 0, `the page asked for gamepads ${queries} times`);
}

// The window's icon (the 24-bit icon.bmp of the title's pack) becomes the page's icon: a PNG of
// the same pixels.
async function expectPageIcon(page) {
  const pack = readFileSync(join(site, 'title-320x240.pack'));
  const indexLength = pack.readUInt32LE(0);
  let at = 4 + indexLength;
  let bmp = null;
  for (const file of JSON.parse(pack.toString('utf8', 4, at))) {
    if (file.name === 'icon.bmp') bmp = pack.subarray(at, at + file.size);
    at += file.size;
  }
  const handle = await page.waitForFunction(() => {
    const href = document.querySelector('link[rel="icon"]').href;
    return href.startsWith('data:image/png;base64,') && href;
  }, { polling: 20, timeout: 10000 });
  const icon = readPng(Buffer.from((await handle.jsonValue()).split(',')[1], 'base64'));
  const width = bmp.readInt32LE(18), height = bmp.readInt32LE(22), start = bmp.readUInt32LE(10);
  check(icon.width === width && icon.height === height,
        `the page's icon is ${icon.width}x${icon.height}, the game's ${width}x${height}`);
  const stride = (width * 3 + 3) & ~3;
  let differing = 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const source = start + (height - 1 - y) * stride + 3 * x, target = 4 * (y * width + x);
      const same = icon.data[target] === bmp[source + 2] && icon.data[target + 1] === bmp[source + 1] &&
                   icon.data[target + 2] === bmp[source] && icon.data[target + 3] === 255;
      if (!same) ++differing;
    }
  }
  check(differing === 0, `${differing} of the page icon's pixels differ from the game's icon`);
}

// The title within a second of asking for the page, at low load; the best of three fresh
// loads, each without anything cached; the page's icon is the game's.
async function firstPicture(session) {
  const times = [];
  for (let attempt = 0; attempt < 3; ++attempt) {
    const context = await session.browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(`${session.origin}/`);
    const time = await page.waitForFunction(() => {
      const mark = performance.getEntriesByName('tovrik-first-picture')[0];
      return mark && mark.startTime;
    }, { polling: 20, timeout: 10000 });
    times.push(Math.round(await time.jsonValue()));
    if (attempt === 0) await expectPageIcon(page);
    await context.close();
  }
  const sizes = Object.fromEntries(['tovrik.wasm', 'tovrik.js', 'title-320x240.pack', 'pictures-320x240.pack', 'font.woff2', 'index.html']
    .map((name) => [name, statSync(join(site, name)).size]));
  console.log(`first picture after ${times.join(', ')} ms; site sizes ${JSON.stringify(sizes)}`);
  check(Math.min(...times) <= 1000, `the first picture came after ${Math.min(...times)} ms`);
}

// -- the page on a phone -------------------------------------------------------------------

const onScreenKeys = { cross: ['Up', 'Down', 'Left', 'Right'], others: ['Space', 'Return', 'N', 'Esc'] };

// Where the page shows the game, its keys, its header and its footer, in CSS pixels.
async function screenLayout(page) {
  return page.evaluate((names) => {
    const box = (element) => {
      const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
      return { left, top, right, bottom, width, height };
    };
    const keys = {};
    for (const name of names) {
      const button = document.querySelector(`#game button.key-${name.toLowerCase()}`);
      keys[name] = button && button.checkVisibility() ? box(button) : null;
    }
    const root = document.documentElement;
    const footer = document.querySelector('footer');
    return { view: { width: innerWidth, height: innerHeight },
             scroll: { width: root.scrollWidth, height: root.scrollHeight },
             canvas: box(Module.canvas), header: box(document.querySelector('header')),
             footer: box(footer), footerText: footer.innerText, keys };
  }, [...onScreenKeys.cross, ...onScreenKeys.others]);
}

// The game and every key in view on the one screen, nothing to scroll: keys of at least 44
// pixels that cover neither each other nor the game, and neither the game nor a key over the
// header or the footer; upright the game takes the width and the
// keys are below it, sideways the arrow keys are left of the game and the others right of it.
function checkPhoneScreen(shown, what, viewport) {
  const { view, scroll, canvas, header, footer, keys } = shown;
  const size = (box) => `${Math.round(box.width)}x${Math.round(box.height)} at ` +
                        `(${Math.round(box.left)}, ${Math.round(box.top)})`;
  // A mobile browser widens the page's viewport to hold content that does not fit.
  check(view.width === viewport.width && view.height === viewport.height,
        `${what}: the page is laid out on ${view.width}x${view.height}`);
  check(scroll.width <= view.width && scroll.height <= view.height,
        `${what}: the page scrolls (${scroll.width}x${scroll.height})`);
  const inView = (box) => box.left >= 0 && box.top >= 0 && box.right <= view.width + 0.5 &&
                          box.bottom <= view.height + 0.5;
  const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 ||
                          a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
  check(inView(canvas), `${what}: the game is ${size(canvas)}`);
  check(inView(footer), `${what}: the footer is ${size(footer)}`);
  const besideText = (box) => apart(box, header) && apart(box, footer);
  check(besideText(canvas), `${what}: the game, ${size(canvas)}, covers the header ` +
                            `(${size(header)}) or the footer (${size(footer)})`);
  check(!/Arrow keys/.test(shown.footerText), `${what}: the footer says "${shown.footerText}"`);
  const names = Object.keys(keys);
  for (const name of names) {
    const box = keys[name];
    check(box, `${what}: the ${name} key is not shown`);
    check(inView(box) && box.width >= 44 && box.height >= 44, `${what}: the ${name} key is ${size(box)}`);
    check(apart(box, canvas), `${what}: the ${name} key covers the game`);
    check(besideText(box), `${what}: the ${name} key, ${size(box)}, covers the header or the footer`);
    for (const other of names.slice(names.indexOf(name) + 1)) {
      check(!keys[other] || apart(box, keys[other]), `${what}: the ${name} and ${other} keys overlap`);
    }
  }
  const cross = onScreenKeys.cross.map((name) => keys[name]);
  const others = onScreenKeys.others.map((name) => keys[name]);
  if (view.height > view.width) {
    check(canvas.width >= view.width - 1, `${what}: the game is ${size(canvas)}, not as wide as the screen`);
    check([...cross, ...others].every((box) => box.top >= canvas.bottom), `${what}: keys beside the game`);
  } else {
    check(cross.every((box) => box.right <= canvas.left) && others.every((box) => box.left >= canvas.right),
          `${what}: the arrow keys are not left of the game and the others right of it`);
  }
}

// Holds an on-screen key down for longer than a keyboard waits before it repeats, the finger
// sliding off it before it lifts; the key looks pressed while it is held, and no longer after.
async function holdKey(game, name, milliseconds = 700) {
  const box = await (await game.page.$(`#game button.key-${name.toLowerCase()}`)).boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  const look = () => game.page.screenshot({ clip: box, encoding: 'base64' });
  const up = await look();
  await game.page.touchscreen.touchStart(x, y);
  await new Promise((resolve) => setTimeout(resolve, milliseconds));
  const held = await look();
  await game.page.touchscreen.touchMove(x + 3, y - box.height);
  await game.page.touchscreen.touchEnd();
  await game.settle();
  check(held !== up, `the ${name} key looks the same held down`);
  check(await look() === up, `the ${name} key still looks pressed`);
}

// A game played by taps alone on a phone, upright or sideways: the title, the settings (two
// players), a held key, a step of each side and a capture, Save, New Game and Load, which
// brings the saved position back. The layout is checked on the title and in play.
async function phonePlay(session, orientation) {
  const viewport = phones[orientation];
  const game = await session.open(layouts['320x240'], { viewport });
  checkPhoneScreen(await screenLayout(game.page), `${orientation}, the title`, viewport);
  // A long press opens no menu over the keys or the game. (Chromium's emulation makes no long
  // press of its own: the menu's event is sent as a long press sends it.)
  const menus = await game.page.evaluate(() => ['#game button.key-space', '#canvas'].map((where) => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector(where).dispatchEvent(event);
    return event.defaultPrevented;
  }));
  check(menus.every(Boolean), `a long press opens the browser's menu: ${menus}`);
  await game.tap('Return Down Down Down Down Return');
  await game.waitForLine('Menu: Config');
  await game.tap('Return');
  await game.waitForLine('Conf: Switch Mode to Multiplayer');
  await game.tap('Up Return');
  await game.waitForLine('Conf: Exit');
  // Held on Config, Up is one step to Load Game; a repeat would reach Save Game.
  await holdKey(game, 'Up');
  await game.tap('Return');
  await game.waitForLine('Menu: Load Game: Failed!');
  await game.tap('Right Down Down Space');
  await game.expectStatus('Choosed unit!');
  await game.tap('Right Down Return');
  await game.expectStatus('Moved Unit!');
  await game.tap('N Right Right Down Down Space');
  await game.expectStatus('Choosed unit!');
  await game.tap('Left Up Return');
  await game.expectStatus('Moved Unit!');
  await game.tap('N Left Up Space Right Right Down Down Return');
  await game.waitForLine('Game: White [3,4] beats Black [4,5]!');
  await game.tap('Esc Up Return');
  await game.waitForLine('Menu: Save Game: OK!');
  await game.tap('Esc Up Return');
  await game.waitForLine('Menu: New Game');
  await game.tap('Esc Down Down Return');
  await game.waitForLine('Menu: Load Game: OK!');
  await game.expectBoard(['.w.w.w.w', 'w.w.w.w.', '...w.w.w', '........', '........', 'b.b.w.b.',
                          '.b.b.b.b', 'b.b.b.b.'], ['1,1']);
  checkPhoneScreen(await screenLayout(game.page), `${orientation}, in play`, viewport);
  const screenshots = process.env.TOVRIK_WEB_SCREENSHOTS;
  if (screenshots) {
    mkdirSync(screenshots, { recursive: true });
    await game.page.screenshot({ path: join(screenshots, `phone-${orientation}.png`) });
  }
  // The game has the focus, without a ring around it after taps; a keyboard's Tab away and
  // back shows the ring.
  const ring = () => game.page.evaluate(() =>
    [document.activeElement.id, getComputedStyle(document.getElementById('frame')).outlineStyle].join(' '));
  check(await ring() === 'game none', `after taps the game's focus and ring are ${await ring()}`);
  await game.page.keyboard.press('Tab');
  await game.page.keyboard.down('Shift');
  await game.page.keyboard.press('Tab');
  await game.page.keyboard.up('Shift');
  check(await ring() === 'game solid', `after Tab and Shift+Tab the game's focus and ring are ${await ring()}`);
}

// Phones from 360x640 up and tablets, upright and sideways, in both of the game's layouts:
// everything in view, nothing to scroll. Sideways a phone's browser takes some of the height
// for its address bar: 840x300 is a 360x840 phone's page under Chrome's.
async function phoneSizes(session) {
  const sizes = [[360, 640], [640, 360], [840, 300], [412, 915], [915, 412], [768, 1024], [1024, 768]];
  for (const layout of Object.values(layouts)) {
    const game = await session.open(layout, { viewport: phone(...sizes[0]) });
    for (const [width, height] of sizes) {
      await game.page.setViewport(phone(width, height));
      await game.page.evaluate(() => new Promise((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(resolve))));
      checkPhoneScreen(await screenLayout(game.page), `${width}x${height}${layout.query}`,
                       { width, height });
    }
    await game.page.close();
  }
}

// On a desktop without a touch screen no on-screen key shows, and the footer names the keys.
// The first touch on a touch screen brings the keys, beside the game in a wide window; the
// keyboard and the keys on the screen then both play.
async function desktopKeys(session) {
  const game = await session.open();
  const { keys, footerText } = await screenLayout(game.page);
  const shown = Object.keys(keys).filter((name) => keys[name]);
  check(shown.length === 0, `the desktop page shows the keys ${shown}`);
  check(/Arrow keys, Space, Return, N and Escape/.test(footerText), `the footer says "${footerText}"`);
  await game.page.evaluate(() => Module.canvas.dispatchEvent(
    new PointerEvent('pointerdown', { pointerType: 'touch', isPrimary: true, bubbles: true })));
  checkPhoneScreen(await screenLayout(game.page), 'a desktop after a touch', desktop);
  await game.press('Return');
  for (let step = 0; step < 4; ++step) {
    await game.page.click('#game button.key-down');
    await game.settle();
  }
  await game.press('Return');
  await game.waitForLine('Menu: Config');
}

// Waits until the service worker has kept the site and serves the page.
async function siteKept(game) {
  await game.page.evaluate(() => navigator.serviceWorker.ready);
  await until('the service worker', () => game.page.evaluate(() =>
    navigator.serviceWorker.controller ? null : 'it does not serve the page'));
}

// After a first visit the page loads and plays without the server: the 800x600 layout too,
// which the first visit did not open; the title, the menu and a move.
async function offline(session) {
  const first = await session.open();
  await siteKept(first);
  session.server.closeAllConnections();
  await new Promise((resolve) => session.server.close(resolve));
  const game = await session.open(layouts['800x600']);
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Right Down Down space Right Down Return');
  await game.expectStatus('Moved Unit!');
  await game.expectSquare(2, 3, 'black.png');
}

// A new build is taken, whole, at the next visit with a network, and kept for the visits
// without one; the files of the build before are no longer kept. The new build here is the
// old one with other colours for the keys, which the page asks for by their new version. While
// it is half uploaded (its page and service worker there, its colours not yet) a visit keeps
// the build before: the files kept under the new build's names are the new build's own.
async function newBuild(session) {
  const older = mkdtempSync(join(tmpdir(), 'tovrik-build-'));
  const half = mkdtempSync(join(tmpdir(), 'tovrik-build-'));
  const newer = mkdtempSync(join(tmpdir(), 'tovrik-build-'));
  try {
    const version = (text) => createHash('sha256').update(text).digest('hex').slice(0, 16);
    const read = (file) => readFileSync(join(site, file), 'utf8');
    const oldPalette = /"(palette\.css\?v=[0-9a-f]+)"/.exec(read('index.html'))[1];
    const palette = `${read('palette.css')}:root { --cap-face: #abcdef; }\n`;
    const newPalette = `palette.css?v=${version(palette)}`;
    const page = read('index.html').replace(oldPalette, newPalette);
    const worker = read('service_worker.js').replace(oldPalette, newPalette)
                                            .replace(/var build = '[^']*'/, `var build = '${version(page)}'`);
    for (const folder of [older, half, newer]) cpSync(site, folder, { recursive: true });
    for (const folder of [half, newer]) {
      writeFileSync(join(folder, 'index.html'), page);
      writeFileSync(join(folder, 'service_worker.js'), worker);
    }
    writeFileSync(join(newer, 'palette.css'), palette);

    const colour = (game) => game.page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue('--cap-face').trim());
    // Each kept build by its cache's name: which page it keeps, and whether the colours it
    // keeps for the new page are the new build's.
    const caches = (game) => game.page.evaluate(async (newPalette) => {
      const names = await caches.keys();
      return Promise.all(names.map(async (name) => {
        // Looked up without opening the cache, which would make it again if it just went.
        const page = await caches.match('./', { cacheName: name });
        const kept = !page ? 'no' : (await page.text()).includes(newPalette) ? 'newer' : 'older';
        const colours = await caches.match(newPalette, { cacheName: name });
        const which = !colours ? '' : (await colours.text()).includes('#abcdef') ? ', new colours' : ', old colours';
        return `${name}: ${kept} page${which}`;
      }));
    }, newPalette);
    const oldBuild = `tovrik-${/var build = '([^']*)'/.exec(read('service_worker.js'))[1]}`;
    const newBuild = `tovrik-${version(page)}`;

    session.server.site = older;
    const first = await session.open();
    await siteKept(first);
    check(await colour(first) !== '#abcdef', 'the first visit has the new build');
    await first.page.close();

    // The service worker of the half-uploaded build is fetched and tried at this visit (the
    // browser's own check for a new one may come later): the colours are asked for once by the
    // page and once by the service worker.
    let asked = 0;
    const count = (request) => { if (request.url.endsWith(newPalette)) ++asked; };
    session.server.on('request', count);
    session.server.site = half;
    const second = await session.open();
    await second.page.evaluate(async () => {
      await (await navigator.serviceWorker.getRegistration()).update().catch(() => {});
    });
    await until('the half-uploaded build tried', async () => {
      const installing = await second.page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        return Boolean(registration.installing || registration.waiting);
      });
      return asked >= 2 && !installing ? null : `asked ${asked} times for the colours, installing ${installing}`;
    });
    session.server.off('request', count);
    const kept = await caches(second);
    check(kept.length === 1 && kept[0] === `${oldBuild}: older page`,
          `half uploaded, the kept builds are ${kept}`);
    await second.page.close();

    session.server.site = newer;
    const third = await session.open();
    check(await colour(third) === '#abcdef', `the next visit shows the keys in ${await colour(third)}`);
    await until('the new build kept alone', async () => {
      const kept = await caches(third);
      return kept.length === 1 && kept[0] === `${newBuild}: newer page, new colours` ? null : `kept: ${kept}`;
    });
    await third.page.close();

    session.server.closeAllConnections();
    await new Promise((resolve) => session.server.close(resolve));
    const fourth = await session.open();
    check(await colour(fourth) === '#abcdef', `offline, the keys are in ${await colour(fourth)}`);
    await fourth.press('Return Down Down Down Down Return');
    await fourth.waitForLine('Menu: Config');
  } finally {
    for (const folder of [older, half, newer]) rmSync(folder, { recursive: true, force: true });
  }
}

// Chromium finds the page installable as an app: the manifest's name, start URL and display,
// the felt's colours, icons of 192 and 512 pixels and a maskable one, as drawn.
async function installable(session) {
  const game = await session.open();
  await siteKept(game);
  const client = await game.page.createCDPSession();
  const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0, `installability errors: ${JSON.stringify(installabilityErrors)}`);
  const { url, errors, data } = await client.send('Page.getAppManifest');
  check(errors.length === 0, `manifest errors: ${JSON.stringify(errors)}`);
  const manifest = JSON.parse(data);
  const felt = /--felt-dark: (#[0-9a-f]{6});/.exec(readFileSync(join(site, 'palette.css'), 'utf8'))[1];
  check(manifest.name === 'Tovrik' && manifest.short_name && /^\.\/?$/.test(manifest.start_url) &&
        ['fullscreen', 'standalone'].includes(manifest.display) &&
        manifest.background_color === felt && manifest.theme_color === felt,
        `the manifest says ${data}`);
  const icons = manifest.icons.map((icon) =>
    ({ ...icon, picture: readPng(readFileSync(join(site, new URL(icon.src, url).pathname))) }));
  for (const wanted of ['192x192 any', '512x512 any', '512x512 maskable']) {
    const [sizes, purpose] = wanted.split(' ');
    check(icons.some((icon) => icon.sizes === sizes && (icon.purpose || 'any') === purpose &&
                               `${icon.picture.width}x${icon.picture.height}` === sizes),
          `no ${wanted} icon in ${url}`);
  }
}

// -- the page's loading, Back and the layout links -----------------------------------------

// Run in the page before its own scripts: notes every change of place or size of the header,
// the game's box and the footer, frame by frame while the page is shown until the game's
// first picture (and counts those frames), every layout shift where the engine reports them
// (Chromium), and keeps count of the listeners for `unload` and `beforeunload` on the window.
function watchPage() {
  window.moves = [];
  window.framesShown = 0;
  window.shifts = [];
  if (PerformanceObserver.supportedEntryTypes.includes('layout-shift')) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const moved = entry.sources.map((source) => {
          const node = source.node;
          const name = node ? node.id || node.getAttribute?.('aria-label') || node.nodeName : '?';
          const { x, y, width, height } = source.currentRect;
          return `${name} to ${x},${y} ${width}x${height}`;
        });
        window.shifts.push(`${entry.value.toFixed(4)} at ${Math.round(entry.startTime)} ms (${moved.join(', ')})`);
      }
    }).observe({ type: 'layout-shift', buffered: true });
  }
  let last = null;
  (function look() {
    const parts = ['header', '#frame', 'footer'].map((selector) => document.querySelector(selector));
    // What the page shows: a page still hidden until it is fitted shows nothing that moves.
    if (parts.every(Boolean) && document.readyState !== 'loading' &&
        getComputedStyle(document.body).visibility === 'visible') {
      const boxes = parts.map((part) => {
        const { left, top, width, height } = part.getBoundingClientRect();
        return `${left},${top} ${width}x${height}`;
      }).join(' | ');
      if (last !== null && boxes !== last) window.moves.push(`${last} -> ${boxes}`);
      last = boxes;
      ++window.framesShown;
    }
    if (!performance.getEntriesByName('tovrik-first-picture').length) requestAnimationFrame(look);
  })();
  window.leaving = [];
  const add = window.addEventListener, remove = window.removeEventListener;
  window.addEventListener = function(type, listener, options) {
    if (type === 'unload' || type === 'beforeunload') window.leaving.push([type, listener]);
    return add.call(this, type, listener, options);
  };
  window.removeEventListener = function(type, listener, options) {
    window.leaving = window.leaving.filter(([known, kept]) => known !== type || kept !== listener);
    return remove.call(this, type, listener, options);
  };
}

// From the first paint to the title nothing moves, on a desktop in both engines and on phones
// of several sizes in Chromium, in both of the game's layouts.
async function steadyLayout(session) {
  const viewports = [['desktop', desktop]];
  if (engine === 'chromium') {
    viewports.push(['upright', phones.upright], ['sideways', phones.sideways],
                   ['small phone', phone(360, 640)], ['tablet', phone(1024, 768)]);
  }
  for (const layout of Object.values(layouts)) {
    for (const [name, viewport] of viewports) {
      const game = await session.open(layout, { viewport, before: watchPage });
      const { moves, shifts, framesShown } = await game.page.evaluate(() => ({ moves, shifts, framesShown }));
      check(framesShown > 0, `${name}${layout.query}: the page showed nothing before the title`);
      check(moves.length === 0, `${name}${layout.query}: the page moved: ${moves.join('; ')}`);
      check(shifts.length === 0, `${name}${layout.query}: layout shifts ${shifts.join(', ')}`);
      await game.page.close();
    }
  }
}

// Until the game runs the game's box says that it is loading, and the on-screen keys look
// greyed out and take no tap; with the game's first picture the loading line goes and the keys
// play. The title's pictures are held back by the server, as a slow network would.
async function loadingLook(session) {
  session.server.holdBack = (path) => (path.startsWith('/title-') ? 1500 : 0);
  const viewport = engine === 'chromium' ? phones.upright : desktop;
  const game = await session.open(layouts['320x240'], { wait: false, viewport });
  const look = () => game.page.evaluate(() => {
    const loading = document.getElementById('loading');
    const key = document.querySelector('#game button.key-return');
    let taken = null, greyed = null;
    if (key && key.checkVisibility()) {
      const box = key.getBoundingClientRect();
      taken = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === key;
      greyed = getComputedStyle(key).filter !== 'none';
    }
    return { loading: loading.checkVisibility() ? loading.textContent.trim() : null, taken, greyed,
             pictured: performance.getEntriesByName('tovrik-first-picture').length > 0 };
  });
  await game.page.waitForFunction(() => document.readyState !== 'loading');
  const early = await look();
  check(!early.pictured, 'the title came before the held-back pictures');
  check(/^Loading Tovrik/.test(early.loading ?? ''), `before the title the box shows ${early.loading}`);
  if (engine === 'chromium') {
    check(early.taken === false && early.greyed === true,
          `before the game runs the Return key takes taps (${early.taken}) or is not greyed (${early.greyed})`);
  }
  await game.waitForLine('Start Tovrik 1.0.0...');
  await game.expectScreen('the title', sitePicture(game.layout, 'title.png'));
  await until('the loading line gone', async () => {
    const late = await look();
    return late.loading === null ? null : `the box still shows ${late.loading}`;
  });
  if (engine === 'chromium') {
    const late = await look();
    check(late.taken && !late.greyed, `at the title the Return key takes no taps or is greyed: ${JSON.stringify(late)}`);
    await game.tap('Return Down Down Down Down Return');
    await game.waitForLine('Menu: Config');
  }
}

// Back after following a link brings the page back as it was, from the browser's back/forward
// cache: the same game (saved, then played on), which plays on. The page keeps no listener for
// `unload` (nor `beforeunload`), and holds no Web Lock once its save is done (Firefox keeps no
// page that holds one): either would keep it out of that cache.
async function backKeepsGame(session) {
  const game = await session.open(layouts['320x240'], { before: watchPage });
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Escape Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  await game.press('Down Down Right space Down Left Return');
  await game.expectStatus('Moved Unit!');
  const leaving = await game.page.evaluate(() => window.leaving.map(([type]) => type)
    .concat(window.onunload ? ['onunload'] : [], window.onbeforeunload ? ['onbeforeunload'] : []));
  check(leaving.length === 0, `the page listens for ${leaving.join(', ')}`);
  const before = await game.picture();
  await game.page.evaluate(() => {
    window.stillHere = true;
    const away = document.createElement('a');
    away.id = 'away';
    away.href = 'elsewhere.html';
    away.textContent = 'away';
    document.body.append(away);
  });
  await Promise.all([game.page.waitForNavigation(), game.page.click('#away')]);
  // The driver may wait for a load that a page from the cache never has.
  game.page.goBack().catch(() => {});
  await until('the page back', async () => {
    const back = await game.page.evaluate(() => document.readyState === 'complete' &&
                                                 location.pathname === '/').catch(() => false);
    return back ? null : 'it is not back';
  });
  check(await game.page.evaluate(() => window.stillHere === true),
        'Back loaded the page anew instead of bringing it back');
  const after = await game.picture();
  const { count } = differences(after, before, { tolerance: 0 });
  check(count === 0, `after Back ${count} pixels of the game differ`);
  check(await game.status() === 'Moved Unit!', `after Back the status line says "${await game.status()}"`);
  // The game plays on, once the player is back on it. (Puppeteer's waits for a function lose
  // their way in a page back from the cache: the keys go one by one, each after the one
  // before was taken.)
  await game.page.focus('#game');
  for (const key of ['Escape', 'Enter']) {
    await game.page.keyboard.press(key);
    await until(`the game took ${key}`, async () =>
      (await game.page.evaluate(() => SDL.events.length)) === 0 ? null : 'it waits in the queue');
  }
  await game.waitForLine('Menu: Return to Game');
}

// The header's layout links switch the running game's layout as the settings screen does:
// at the title, and in play with a piece chosen, which stays chosen on the same board; the
// header marks the layout shown and the address names it, after the settings screen's switch
// too.
async function layoutLinks(session) {
  const game = await session.open();
  const shown = () => game.page.evaluate(() => ({
    marked: [...document.querySelectorAll('header a[aria-current="page"]')].map((link) => link.id).join(),
    address: location.search,
  }));
  const expectShown = async (id, address, when) => {
    const now = await shown();
    check(now.marked === id && now.address === address,
          `${when}: the header marks "${now.marked}" and the address ends in "${now.address}"`);
  };
  await game.page.click('#big');
  await game.waitForLine('Conf: Switch Resolution to 800 * 600');
  game.layout = layouts['800x600'];
  await game.expectScreen('the title at 800x600', sitePicture(game.layout, 'title.png'));
  await expectShown('big', '?big', 'at the title after the link');
  await game.press('Return');
  await game.putSavedGame(savedGame(midgame, { white: 6, black: 5 }));
  await game.press('Down Down Down Return');
  await game.waitForLine('Menu: Load Game: OK!');
  await game.press('Down Down Down Right Right space');
  await game.expectStatus('Choosed unit!');
  await game.page.click('#small');
  await game.waitForLine('Conf: Switch Resolution to 320 * 240');
  game.layout = layouts['320x240'];
  await game.expectBoard(midgame, ['3,4']);
  await expectShown('small', '', 'in play after the link');
  // The piece is still chosen: it moves.
  await game.press('Down Right Return');
  await game.expectStatus('Moved Unit!');
  // The settings screen's switch moves the mark too. (The menu's arrow is still on Load Game.)
  await game.press('Escape Down Return');
  await game.waitForLine('Menu: Config');
  await game.press('Down Return');
  await game.waitForLine('Conf: Switch Resolution to 800 * 600');
  await expectShown('big', '?big', "after the settings screen's switch");
}

// -- a player who cannot see the screen -------------------------------------------------------

// What the page's live region said, message by message, since the page was opened: each
// message replaces the region's text (the same words twice differ by a trailing no-break
// space). The loading picture's words, said only when the board keeps the player waiting, are
// left out.
const recordSpoken = () => {
  window.spokenLog = [];
  const live = () => document.getElementById('spoken');
  // Each message is new text in the region (every other one ends in a no-break space).
  const take = () => {
    const message = live()?.textContent;
    if (message && message !== window.spokenLast) {
      window.spokenLast = message;
      if (message.trim() !== 'Loading') window.spokenLog.push(message.trim());
    }
  };
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(take).observe(live(), { childList: true, characterData: true, subtree: true });
    take();
  });
};

// The page's table for screen readers: its caption and each square's words, or null while it
// is hidden.
function boardTable(page) {
  return page.evaluate(() => {
    const words = document.getElementById('board-words');
    const table = document.getElementById('board');
    if (words.hidden) return null;
    return { caption: table.caption.textContent,
             cells: [...table.tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent)) };
  });
}

// What the canvas shows on each square: the piece ('.' empty dark, '-' light, 'w' 'W' 'b'
// 'B') from the square's middle, and whether the cursor's frame is in its corner.
async function screenSquares(game) {
  const shown = await game.picture();
  const { boardLeft, boardTop, square } = game.layout;
  const pieces = { '.': 'black.png', w: 'unit_1.png', W: 'unit_2.png', b: 'unit_3.png',
                   B: 'unit_4.png', '-': 'white.png' };
  const tolerance = engine === 'firefox' ? 9 : 8;
  const squares = [];
  for (let row = 1; row <= 8; ++row) {
    for (let column = 1; column <= 8; ++column) {
      const x = boardLeft + (column - 1) * square, y = boardTop + (row - 1) * square;
      // The pixels of `rect` (in the square) where the screen and `name` differ.
      const differing = (name, rect) => {
        const picture = sitePicture(game.layout, name);
        let count = 0;
        for (let dy = rect.y; dy < rect.y + rect.height; ++dy) {
          for (let dx = rect.x; dx < rect.x + rect.width; ++dx) {
            const s = ((y + dy) * shown.width + x + dx) * 4, e = (dy * square + dx) * 4;
            if ([0, 1, 2].some((c) => Math.abs(shown.data[s + c] - picture.data[e + c]) > tolerance)) ++count;
          }
        }
        return count;
      };
      const middle = { x: Math.round(square * 0.4), y: Math.round(square * 0.4),
                       width: Math.round(square * 0.2), height: Math.round(square * 0.2) };
      const candidates = (column + row) % 2 === 1 ? ['.', 'w', 'W', 'b', 'B'] : ['-'];
      const piece = candidates.find((code) => differing(pieces[code], middle) === 0) ?? '?';
      // The cursor's frame fills the square's corners, which the chosen piece's ring leaves.
      const cursor = piece !== '?' && differing(pieces[piece], { x: 0, y: 0, width: 3, height: 2 }) >= 4;
      squares.push({ piece, cursor });
    }
  }
  return squares;
}

// The table as the screen shows it: every square named by its column letter and row number,
// each with the piece the canvas shows there and the cursor where the canvas has its frame,
// and the caption's piece counts those of the table. Right after a turn ends on the piece
// just moved, the screen no longer shows the cursor's frame there (it shows again with the
// next cursor command); the table still tells where the cursor is (`frameHidden`).
async function expectTableAsScreen(game, what, frameHidden = false) {
  const table = await boardTable(game.page);
  check(table !== null, `${what}: the board table is hidden in play`);
  const screenShows = await screenSquares(game);
  const names = { '.': 'empty square', '-': 'light square', w: 'white man', W: 'white king',
                  b: 'black man', B: 'black king' };
  let white = 0, black = 0;
  for (let index = 0; index < 64; ++index) {
    const row = Math.floor(index / 8), column = index % 8;
    const cell = table.cells[row][column];
    const parts = cell.split(', ');
    const name = 'abcdefgh'[column] + (8 - row);
    const { piece, cursor } = screenShows[index];
    const tableCursor = parts.includes('cursor');
    check(parts[0] === name && parts[1] === names[piece] &&
          (tableCursor === cursor || (frameHidden && tableCursor && parts.includes('chosen') === false && !cursor)),
          `${what}: the table says "${cell}" where the screen shows ${piece}${cursor ? ' with the cursor' : ''} on ${name}`);
    white += /white/.test(parts[1]) ? 1 : 0;
    black += /black/.test(parts[1]) ? 1 : 0;
  }
  const counts = /White (\d+) pieces?, black (\d+) pieces?(\. Last move: .*)?$/.exec(table.caption);
  check(counts && +counts[1] === white && +counts[2] === black && /^(White|Black) to move\./.test(table.caption),
        `${what}: the caption "${table.caption}" with ${white} white and ${black} black pieces on the table`);
}

// Presses one key and waits for what the live region says after it: `words`, its messages
// joined by " | ". Resolves to the messages.
async function pressAndHear(game, key, words) {
  const before = await game.page.evaluate(() => window.spokenLog.length);
  await game.page.keyboard.press(keyNames[key] || key);
  let heard = [];
  await until(`after ${key}, the words "${words}"`, async () => {
    heard = await game.page.evaluate((from) => window.spokenLog.slice(from), before);
    return heard.join(' | ') === words ? null : `the page said ${JSON.stringify(heard)}`;
  });
  return heard;
}

// One game played with the keys alone, as a blind player plays it: after every key the live
// region says what the screen shows, and in play the board table is the screen. Two players,
// a capture by each side, refusals, the menus and settings, Exit Game. What was heard is
// written out as a transcript (docs/heard-game.md).
const heardGame = [
  [null, 'Tovrik. Press Return to start.'],
  ['Return', 'Game menu. Return to Game, 1 of 6'],
  ['Down', 'New Game, 2 of 6'],
  ['Down', 'Save Game, 3 of 6'],
  ['Down', 'Load Game, 4 of 6'],
  ['Down', 'Config, 5 of 6'],
  ['Return', 'Settings. Mode: Singleplayer, 1 of 4'],
  ['Return', 'Mode: Multiplayer'],
  ['Down', 'Resolution: 320x240, 2 of 4'],
  ['Down', 'Fullscreen: Off, 3 of 4'],
  ['Down', 'Exit, 4 of 4'],
  ['Return', 'Game menu. Config, 5 of 6'],
  ['Down', 'Exit Game, 6 of 6'],
  ['Down', 'Return to Game, 1 of 6'],
  ['Return', 'White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square'],
  ['Up', 'a1, black man'],
  ['Down', 'a8, light square'],
  ['Down', 'a7, white man'],
  ['Down', 'a6, light square'],
  ['Right', 'b6, white man'],
  ['space', 'b6, white man, chosen. Choosed unit!'],
  ['Down', 'b5, light square'],
  ['Right', 'c5, empty square'],
  ['Return', 'b6 to c5. Moved Unit!'],
  ['n', 'Black to move. White 12 pieces, black 12 pieces. Player 2...'],
  ['Down', 'c4, light square'],
  ['Down', 'c3, black man'],
  ['Right', 'd3, light square'],
  ['Right', 'e3, black man'],
  ['space', 'e3, black man, chosen. Choosed unit!'],
  ['Up', 'e4, light square'],
  ['Left', 'd4, empty square'],
  ['Return', 'e3 to d4. Moved Unit!'],
  ['n', 'White to move. White 12 pieces, black 12 pieces. Player 1...'],
  ['Up', 'd5, light square'],
  ['Left', 'c5, white man'],
  ['space', 'c5, white man, chosen. Choosed unit!'],
  ['Down', 'c4, light square'],
  ['Down', 'c3, black man'],
  ['Return', 'The place is not free!'],
  ['Right', 'd3, light square'],
  ['Right', 'e3, empty square'],
  ['Return', 'c5 to e3, takes d4. Move unit!'],
  ['n', 'Black to move. White 12 pieces, black 11 pieces. Player 2...'],
  ['n', 'First move a unit!'],
  ['space', 'This unit belongs to your enemy!'],
  ['space', 'This unit belongs to your enemy!'],
  ['Down', 'e2, light square'],
  ['Right', 'f2, black man'],
  ['space', 'f2, black man, chosen. Choosed unit!'],
  ['Up', 'f3, light square'],
  ['Left', 'e3, white man'],
  ['Left', 'd3, light square'],
  ['Up', 'd4, empty square'],
  ['Return', 'f2 to d4, takes e3. Move unit!'],
  ['n', 'White to move. White 11 pieces, black 11 pieces. Player 1...'],
  ['Escape', 'Game menu. Return to Game, 1 of 6'],
  ['Up', 'Exit Game, 6 of 6'],
  ['Return', 'The game has ended. Start again: press Return.'],
];

async function spokenGame(session) {
  const game = await session.open(layouts['320x240'], { before: recordSpoken });
  await until('the title\'s words', async () => {
    const heard = await game.page.evaluate(() => window.spokenLog);
    return heard.join(' | ') === heardGame[0][1] ? null : `the page said ${JSON.stringify(heard)}`;
  });
  let inPlay = false, frameHidden = false, played = false;
  const transcript = [`| Key | Heard |`, `| --- | --- |`, `| (the page opens) | ${heardGame[0][1]} |`];
  for (const [key, words] of heardGame.slice(1)) {
    const heard = await pressAndHear(game, key, words);
    transcript.push(`| ${key === 'space' ? 'Space' : key === 'n' ? 'N' : key} | ${heard.join(' / ')} |`);
    // In play from the board's full redraw until the game menu or the end page.
    if (/Cursor on /.test(words) && !inPlay) inPlay = played = true;
    if (/^(Game menu|The game has ended)/.test(words)) inPlay = false;
    if (inPlay) {
      // The frame hidden by an end of turn shows again with the next cursor command.
      if (/ to move\. /.test(words)) frameHidden = true;
      if (['Up', 'Down', 'Left', 'Right'].includes(key)) frameHidden = false;
      await expectTableAsScreen(game, `after ${key} ("${words}")`, frameHidden);
    } else if (words !== heardGame.at(-1)[1]) {
      // No table before the first board; once shown it stays (with the board behind the menu):
      // hiding it while a screen reader read it threw the reader out of its focus mode.
      const shownTable = await boardTable(game.page);
      check((shownTable === null) === !played,
            `after ${key} ("${words}"): the board table is ${shownTable ? 'shown' : 'hidden'} on a menu`);
    }
  }
  // The end page keeps the live region, with the end's words.
  const end = await game.page.evaluate(() => {
    const spoken = document.getElementById('spoken');
    return { inEnd: document.getElementById('ended').contains(spoken) && !document.getElementById('ended').hidden,
             words: spoken.textContent.trim() };
  });
  check(end.inEnd && end.words === heardGame.at(-1)[1], `the end page's live region: ${JSON.stringify(end)}`);
  const folder = env('TOVRIK_WEB_SCREENSHOTS', join(tmpdir(), 'tovrik-screenshots'));
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `heard-game-${engine}.md`), transcript.join('\n') + '\n');
}

// Full screen shows the game element alone: the live region is inside it and is still read
// there (Chromium's accessibility tree keeps it, with the new words).
async function spokenFullScreen(session) {
  const game = await session.open(layouts['320x240'], { before: recordSpoken });
  // The title's words first, so that they are not taken for the first key's.
  await until('the title\'s words', async () => {
    const heard = await game.page.evaluate(() => window.spokenLog);
    return heard.includes('Tovrik. Press Return to start.') ? null : `the page said ${JSON.stringify(heard)}`;
  });
  for (const [key, words] of [['Return', 'Game menu. Return to Game, 1 of 6'], ['Up', 'Exit Game, 6 of 6'],
                              ['Up', 'Config, 5 of 6'], ['Return', 'Settings. Mode: Singleplayer, 1 of 4'],
                              ['Down', 'Resolution: 320x240, 2 of 4'], ['Down', 'Fullscreen: Off, 3 of 4'],
                              ['Return', 'Fullscreen: On'], ['Down', 'Exit, 4 of 4']]) {
    await pressAndHear(game, key, words);
  }
  const inside = await game.page.evaluate(() =>
    document.fullscreenElement?.id === 'game' && document.fullscreenElement.contains(document.getElementById('spoken')));
  check(inside, 'the live region is not inside the element shown full screen');
  if (engine === 'chromium') {
    const client = await game.page.createCDPSession();
    const { nodes } = await client.send('Accessibility.getFullAXTree');
    const live = nodes.filter((node) => node.properties?.some((p) => p.name === 'live' && p.value.value === 'polite'));
    check(live.length === 1 && !live[0].ignored,
          `in full screen the live region is ${live.length ? JSON.stringify(live[0].ignoredReasons) : 'not in the accessibility tree'}`);
    const said = nodes.some((node) => !node.ignored && node.role?.value === 'StaticText' &&
                                      node.name?.value.trim() === 'Exit, 4 of 4');
    check(said, 'in full screen the accessibility tree lacks the live region\'s words');
  }
  await pressAndHear(game, 'Up', 'Fullscreen: On, 3 of 4');
  await pressAndHear(game, 'Return', 'Fullscreen: Off');
}

// axe-core finds nothing wrong on the title, the game menu, the settings and in play, on a
// desktop and on a phone (the on-screen keys shown); the keys are named by what they do, and
// Enter or Space on a focused key presses that key.
async function accessible(session) {
  const axe = readFileSync(join(env('TOVRIK_WEB_DRIVER'), '..', 'axe-core', 'axe.min.js'), 'utf8');
  const audit = async (game, what) => {
    await game.page.evaluate(axe);
    const { violations, passes } = await game.page.evaluate(() => axe.run(document));
    check(violations.length === 0, `${what}: ${violations.map((v) =>
      `${v.id} (${v.nodes.map((node) => node.target.join(' ')).join(', ')})`).join('; ')}`);
    // The landmarks were looked at: one main, and everything inside a landmark.
    const passed = passes.map((rule) => rule.id);
    check(['landmark-one-main', 'region', 'aria-allowed-role'].every((id) => passed.includes(id)),
          `${what}: axe passed only ${passed.join(' ')}`);
  };
  const keysLabel = { up: 'Up', down: 'Down', left: 'Left', right: 'Right', space: 'Space, choose',
                      return: 'Return, move', n: 'N, end turn', esc: 'Esc, game menu' };
  for (const [where, viewport] of [['desktop', desktop], ['phone', phones.upright]]) {
    const game = await session.open(layouts['320x240'], { before: recordSpoken,
      viewport: engine === 'firefox' ? { width: viewport.width, height: viewport.height } : viewport });
    if (where === 'phone') {
      await game.page.evaluate(() => Module.canvas.dispatchEvent(
        new PointerEvent('pointerdown', { pointerType: 'touch', isPrimary: true, bubbles: true })));
    }
    await audit(game, `${where}, title`);
    await pressAndHear(game, 'Return', 'Game menu. Return to Game, 1 of 6');
    await audit(game, `${where}, game menu`);
    await pressAndHear(game, 'Up', 'Exit Game, 6 of 6');
    await pressAndHear(game, 'Up', 'Config, 5 of 6');
    await pressAndHear(game, 'Return', 'Settings. Mode: Singleplayer, 1 of 4');
    await audit(game, `${where}, settings`);
    await pressAndHear(game, 'Up', 'Exit, 4 of 4');
    await pressAndHear(game, 'Return', 'Game menu. Config, 5 of 6');
    await pressAndHear(game, 'Down', 'Exit Game, 6 of 6');
    await pressAndHear(game, 'Down', 'Return to Game, 1 of 6');
    await pressAndHear(game, 'Return', 'White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square');
    await audit(game, `${where}, play`);
    if (where !== 'phone') continue;
    const names = engine === 'chromium'
      ? (await (await game.page.createCDPSession()).send('Accessibility.getFullAXTree')).nodes
          .filter((node) => node.role?.value === 'button' && !node.ignored).map((node) => node.name.value)
      : await game.page.$$eval('#game button', (buttons) => buttons.map((button) => button.getAttribute('aria-label')));
    check(JSON.stringify([...names].sort()) === JSON.stringify(Object.values(keysLabel).sort()),
          `the on-screen keys are named ${JSON.stringify(names)}`);
    // Enter on the focused N key ends the turn (refused: nothing moved), Space on the
    // focused Esc key opens the game menu; neither is the game's Return or Space.
    await game.page.focus('#game button.key-n');
    await pressAndHear(game, 'Return', 'First move a unit!');
    await game.page.focus('#game button.key-esc');
    await pressAndHear(game, 'space', 'Game menu. Return to Game, 1 of 6');
    await game.page.focus('#game button.key-down');
    await pressAndHear(game, 'Return', 'New Game, 2 of 6');
  }
}

// -- Black played by the computer ------------------------------------------------------------

// Run in the page before its own scripts: notes every task over 50 ms where the engine reports
// them (Chromium's long tasks), and, in every engine, how late each timer of 5 ms came (a task
// that holds the main thread makes the next timer late by as much).
function watchThinking() {
  window.longTasks = [];
  window.lateTimers = [];
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: 'longtask', buffered: true });
  }
  const timeout = setTimeout;
  let asked = performance.now();
  (function tick() {
    const now = performance.now();
    window.lateTimers.push([asked, now - asked - 5]);
    asked = now;
    timeout(tick, 5);
  })();
}

// Run in the page before its own scripts: the answer of the page's Web Worker that comes while
// window.answersHeld is set is handed on that many milliseconds late.
function holdAnswers() {
  window.Worker = class extends window.Worker {
    set onmessage(handler) {
      super.onmessage = (event) => {
        const held = window.answersHeld;
        window.answersHeld = 0;
        if (held) setTimeout(() => handler.call(this, event), held);
        else handler.call(this, event);
      };
    }
  };
}

// The board as the page's table tells it: pieces by [column][row] (1..8, the game's numbering,
// row 1 at the top: 'w' 'W' 'b' 'B', '.' an empty dark square, '-' a light one) and the cursor.
async function tableBoard(game) {
  const table = await boardTable(game.page);
  check(table !== null, 'the board table is hidden in play');
  const codes = { 'white man': 'w', 'white king': 'W', 'black man': 'b', 'black king': 'B',
                  'empty square': '.', 'light square': '-' };
  const pieces = Array.from({ length: 9 }, () => Array(9).fill('-'));
  let cursor = null;
  table.cells.forEach((cells, row) => cells.forEach((cell, column) => {
    const parts = cell.split(', ');
    pieces[column + 1][row + 1] = codes[parts[1]] ?? '?';
    if (parts.includes('cursor')) cursor = { column: column + 1, row: row + 1 };
  }));
  return { pieces, cursor };
}

// The square that the describer names `name` ("e5"), in the game's numbering.
const squareNamed = (name) => ({ column: name.charCodeAt(0) - 96, row: 9 - Number(name[1]) });

// The keys that take the cursor from `from` to `to`, one key a square.
function cursorKeys(from, to) {
  const steps = (count, ahead, back) => Array(Math.abs(count)).fill(count > 0 ? ahead : back);
  return [...steps(to.column - from.column, 'Right', 'Left'),
          ...steps(to.row - from.row, 'Down', 'Up')].join(' ');
}

// White's turn with the keys alone: a man that can step forward (down the board) to a free
// square steps there, and N ends the turn. Resolves to the square it reached.
async function whiteSteps(game) {
  const { pieces, cursor } = await tableBoard(game);
  let step = null;
  for (let row = 1; row <= 7 && !step; ++row) {
    for (let column = 1; column <= 8 && !step; ++column) {
      if (pieces[column][row] !== 'w') continue;
      const free = [column - 1, column + 1].find((to) => to >= 1 && to <= 8 && pieces[to][row + 1] === '.');
      if (free) step = { from: { column, row }, to: { column: free, row: row + 1 } };
    }
  }
  check(step && cursor, `White has no step, or the table shows no cursor`);
  await game.press(cursorKeys(cursor, step.from));
  await game.press('space');
  await game.expectStatus('Choosed unit!');
  await game.press(`${cursorKeys(step.from, step.to)} Return`);
  await game.expectStatus('Moved Unit!');
  // Not `press`: the key's release waits in the game's queue while the computer thinks.
  await game.page.keyboard.press('n');
  return step.to;
}

// The computer's turn after White's: the live region names its move, the move is on the board
// (its square left empty, a Black piece on the square it reached), and White is to move.
// Resolves to the words.
async function computerMoves(game, heardBefore) {
  let said = null;
  await until('the computer\'s move in the live region', async () => {
    const heard = await game.page.evaluate((from) => window.spokenLog.slice(from), heardBefore);
    said = heard.find((words) => words.startsWith('Computer: ')) ?? null;
    return said ? null : `the page said ${JSON.stringify(heard)}`;
  }, 15000);
  await game.expectStatus('Player 1...');
  const move = /^Computer: ([a-h][1-8]) to ([a-h][1-8])/.exec(said);
  check(move, `the live region said "${said}"`);
  const { pieces } = await tableBoard(game);
  const from = squareNamed(move[1]), to = squareNamed(move[2]);
  check(pieces[from.column][from.row] === '.' && 'bB'.includes(pieces[to.column][to.row]),
        `"${said}", and the table shows ${pieces[from.column][from.row]} on ${move[1]} and ` +
        `${pieces[to.column][to.row]} on ${move[2]}`);
  return said;
}

// A game against the strongest level with the keys alone: three turns of White, each answered
// by a move of the computer that the live region names and the board shows. While it thinks
// (up to a second each time) no task holds the page's main thread for more than 50 ms, the
// canvas keeps its picture, a key pressed meanwhile waits for White's turn (it moves the cursor
// then, not a Black piece), and a layout link clicked meanwhile is taken once it has moved.
async function computerGame(session) {
  const game = await session.open({ ...layouts['320x240'], query: '?computer=6' },
                                  { before: `(${recordSpoken})(); (${watchThinking})(); (${holdAnswers})();` });
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  for (let turn = 0; turn < 3; ++turn) {
    const heard = await game.page.evaluate(() => window.spokenLog.length);
    const reached = await whiteSteps(game);
    if (turn === 0) {
      // The answer comes a second late, as from a slow machine's engine: the test has time to
      // press its key and look at the canvas while the computer thinks, however fast it is.
      await game.page.evaluate(() => { window.answersHeld = 1000; });
      await game.expectStatus('Computer...');
      // Once the end of White's turn is drawn (its pictures may still be decoded).
      await new Promise((resolve) => setTimeout(resolve, 150));
      const thinking = await game.picture();
      await game.page.keyboard.press('ArrowDown');
      const { count } = differences(await game.picture(), thinking, { tolerance: 0 });
      // A layout link clicked meanwhile switches the game once it has moved, with no key.
      await game.page.click('#big');
      const looked = await game.page.evaluate(() => performance.now());
      await computerMoves(game, heard);
      await game.waitForLine('Conf: Switch Resolution to 800 * 600');
      game.layout = layouts['800x600'];
      const answered = await game.page.evaluate(() => performance.getEntriesByName('tovrik-computer-answered')[0].startTime);
      check(looked < answered, 'the computer answered before the key was pressed and the canvas looked at');
      check(count === 0, `while the computer thought ${count} pixels of the canvas changed`);
      await game.settle();
      const { cursor } = await tableBoard(game);
      check(cursor && cursor.column === reached.column && cursor.row === reached.row + 1,
            `the key pressed while the computer thought left the cursor at ${JSON.stringify(cursor)}, ` +
            `White's step reached ${JSON.stringify(reached)}`);
    } else {
      await computerMoves(game, heard);
    }
  }
  const { longTasks, lateTimers, asked, answered } = await game.page.evaluate(() => ({
    longTasks: window.longTasks, lateTimers: window.lateTimers,
    asked: performance.getEntriesByName('tovrik-computer-asked').map((mark) => mark.startTime),
    answered: performance.getEntriesByName('tovrik-computer-answered').map((mark) => mark.startTime),
  }));
  // The computer's thinking: from the page's question to the worker's answer.
  check(asked.length === 3 && answered.length === 3, `the page asked ${asked.length} times, the worker answered ${answered.length} times`);
  const turns = asked.map((from, index) => [from, answered[index]]);
  // The first turn is left out: the test reads the canvas and clicks then, in tasks of its own.
  const during = ([start]) => turns.slice(1).some(([from, to]) => start >= from && start <= to);
  const long = longTasks.filter(during).filter(([, duration]) => duration > 50);
  check(long.length === 0, `while the computer thought, tasks took ${long.map(([, d]) => Math.round(d)).join(', ')} ms`);
  // Where the engine has no long tasks (Firefox), the timers show that the page never stood
  // still for long: a search on the main thread would hold it for the whole second. A busy
  // machine makes a timer a few tens of milliseconds late all by itself.
  const lateness = lateTimers.filter(during).map(([, by]) => by);
  const late = Math.max(...lateness);
  check(late <= 250, `while the computer thought, a timer came ${Math.round(late)} ms late ` +
                    `(${lateness.filter((by) => by > 20).map(Math.round).join(', ')}; ${lateness.length} timers)`);
  const thought = turns.map(([from, to]) => Math.round(to - from));
  console.log(`the computer thought ${thought.join(', ')} ms; the latest timer ${Math.round(late)} ms`);
}

// The header's computer choice and the address: what the header marks and the address says.
function computerShown(page) {
  return page.evaluate(() => ({
    marked: [...document.querySelectorAll('header a[aria-current]')].map((link) => link.id).join(),
    address: location.search,
    note: document.getElementById('computer-note').hidden ? null : document.getElementById('computer-note').textContent,
    worker: performance.getEntriesByType('resource').filter((entry) => entry.name.includes('engine_worker.js'))
      .map((entry) => entry.startTime),
    firstPicture: performance.getEntriesByName('tovrik-first-picture')[0]?.startTime ?? null,
  }));
}

// Without a level in the address the computer is off, and so it is for every address whose
// level is refused: the footer says why, the header marks "off", the address loses the
// refused level (and keeps the layout), the game hands Black's turn straight back, and the
// engine's worker is never fetched.
const computerRefusals = [
  ['', null],
  ['?computer=0', 'computer=0'],
  ['?computer=7', 'computer=7'],
  ['?computer=-1', 'computer=-1'],
  ['?computer=3.0', 'computer=3.0'],
  ['?computer=%203', 'computer= 3'],
  ['?computer=strongest', 'computer=strongest'],
  ['?computer=', 'computer='],
  ['?computer', 'computer='],
  ['?computer=3&computer=4', 'computer=3&computer=4'],
  ['?big&computer=99999999999999999999', 'computer=999999999999…'],
];

async function computerRefused(session) {
  for (const [query, shownAs] of computerRefusals) {
    const big = query.startsWith('?big');
    const game = await session.open({ ...layouts[big ? '800x600' : '320x240'], query });
    const shown = await computerShown(game.page);
    const note = shownAs && `"${shownAs}" in the address is no level of the computer: its levels are 1 ` +
                            '(weakest) to 6 (strongest). The game runs without it.';
    check(shown.note === note && shown.marked === `${big ? 'big' : 'small'},computer-0` &&
          shown.address === (big ? '?big' : ''),
          `${query || 'no query'}: ${JSON.stringify(shown)}`);
    await game.press('Return Return');
    await game.waitForLine('Menu: Return to Game');
    await game.press('Down Down Right space Down Left Return');
    await game.expectStatus('Moved Unit!');
    await game.press('n');
    await game.expectStatus('Computer Player not supported!');
    const worker = (await computerShown(game.page)).worker;
    check(worker.length === 0, `${query || 'no query'}: the engine's worker was fetched`);
    await game.page.close();
  }
}

// The header's choice switches the running game's opponent without loading the page again,
// marks the choice, and the address follows; the layout links keep the computer's level. The
// engine's worker is fetched after the game's first picture, never before.
async function computerChoice(session) {
  const game = await session.open({ ...layouts['800x600'], query: '?big&computer=3' });
  await game.page.evaluate(() => { window.stillHere = true; });
  const expectShown = async (marked, address, when) => {
    const shown = await computerShown(game.page);
    check(shown.marked === marked && shown.address === address && shown.note === null,
          `${when}: ${JSON.stringify(shown)}`);
    return shown;
  };
  await expectShown('big,computer-3', '?big&computer=3', 'at the start');
  await until('the engine\'s worker fetched', async () =>
    (await computerShown(game.page)).worker.length ? null : 'it is not');
  const { worker, firstPicture } = await computerShown(game.page);
  check(worker[0] > firstPicture, `the worker was fetched at ${worker[0]} ms, the first picture came at ${firstPicture} ms`);
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');

  await game.page.click('#computer-0');
  await expectShown('big,computer-0', '?big', 'after "off"');
  await whiteSteps(game);
  await game.expectStatus('Computer Player not supported!');

  await game.page.click('#computer-1');
  await expectShown('big,computer-1', '?big&computer=1', 'after level 1');
  // Level 1 answers at once; its move shows about 0.3 s after the thinking began.
  await game.page.evaluate(() => {
    const status = document.getElementById('status');
    new MutationObserver((changes, observer) => {
      if (status.textContent !== 'Player 1...') return;
      window.movedAt = performance.now();
      observer.disconnect();
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
  await whiteSteps(game);
  await game.expectStatus('Player 1...');
  const shownAfter = await game.page.evaluate(() =>
    window.movedAt - performance.getEntriesByName('tovrik-computer-asked').at(-1).startTime);
  check(shownAfter >= 290 && shownAfter < 1000, `level 1's move showed ${Math.round(shownAfter)} ms after it was asked for`);

  await game.page.click('#small');
  await game.waitForLine('Conf: Switch Resolution to 320 * 240');
  await expectShown('small,computer-1', '?computer=1', 'after the layout link');
  const links = await game.page.evaluate(() => Object.fromEntries(['small', 'big', 'computer-0', 'computer-4']
    .map((id) => [id, new URL(document.getElementById(id).href).search])));
  check(JSON.stringify(links) === JSON.stringify({ small: '?computer=1', big: '?big&computer=1',
                                                   'computer-0': '', 'computer-4': '?computer=4' }),
        `the header's links lead to ${JSON.stringify(links)}`);
  check(await game.page.evaluate(() => window.stillHere === true), 'a choice loaded the page anew');
}

// An engine that cannot be had is told in the footer, and the computer still plays: a move of
// its own, its turn ended as always. Its worker's file does not load, or the worker never
// answers.
async function computerLost(session) {
  await engineLost(session, () => {
    const Original = window.Worker;
    window.Worker = function() { return new Original('no-such-engine.js'); };
  }, /^The computer's engine failed \(.+\): until it works again, the computer plays any move it has\.$/);
  await engineLost(session, () => {
    window.Worker = class extends window.Worker {
      postMessage() {}
    };
  }, /^The computer's engine failed \(it gave no answer within 500 ms\): until it works again/);
}

async function engineLost(session, before, says) {
  const game = await session.open({ ...layouts['320x240'], query: '?computer=4' }, { before });
  await game.page.evaluate(() => { Module.computerPatience = 500; });
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Down Down Right space Down Left Return');
  await game.expectStatus('Moved Unit!');
  await game.press('n');
  await game.expectStatus('Player 1...');
  const { note } = await computerShown(game.page);
  check(says.test(note ?? ''), `the footer says ${JSON.stringify(note)}`);
  const { pieces } = await tableBoard(game);
  const start = ['b.b.b.b.', '.b.b.b.b', 'b.b.b.b.'];
  const moved = start.some((line, index) => [...line].some((piece, column) =>
    piece === 'b' && pieces[column + 1][index + 6] !== 'b'));
  check(moved, 'no Black man left its starting square');
  // The failed load is the browser's own report (Firefox tells it as an error of the page).
  game.lines = game.lines.filter((line) => !line.includes('no-such-engine.js'));
}

// The site kept for offline play holds the engine: after a first visit without the computer,
// a page that asks for it plays against it without the server.
async function computerOffline(session) {
  const first = await session.open();
  await siteKept(first);
  session.server.closeAllConnections();
  await new Promise((resolve) => session.server.close(resolve));
  const game = await session.open({ ...layouts['320x240'], query: '?computer=2' });
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await whiteSteps(game);
  await game.expectStatus('Player 1...');
  const { note, worker } = await computerShown(game.page);
  check(note === null && worker.length === 1, `offline the footer says ${JSON.stringify(note)}, ` +
                                              `the worker was fetched ${worker.length} times`);
}

// A case that one engine alone can run, and why.
const onlyIn = (only, why, run) => Object.assign(run, { only, why });
const touch = 'Firefox has no touch emulation: a touch screen, a coarse pointer and a mobile ' +
              "viewport are Chromium's device emulation (puppeteer's hasTouch and isMobile)";
const devTools = "Page.getInstallabilityErrors and Page.getAppManifest are Chromium's DevTools protocol";

const cases = {
  'screens-320x240': (session) => screens(session, '320x240'),
  'screens-800x600': (session) => screens(session, '800x600'),
  'game-path': gamePath,
  'save-restart-load': null,
  'refused-save': (session) => refusedSave(session, 0),
  'refused-rename': (session) => refusedSave(session, 1),
  'save-in-place': saveInPlace,
  'held-key': heldKey,
  'browser-keys': browserKeys,
  'two-tabs': twoTabs,
  'carried-over': carriedOver,
  'leftovers': leftovers,
  'storage-cleared': storageCleared,
  'silent-storage': silentStorage,
  'device-pixels': devicePixels,
  'waiting-costs-nothing': waitingCostsNothing,
  'full-screen': fullScreen,
  'full-screen-escape': fullScreenEscape,
  'exit-game': exitGame,
  'first-picture': firstPicture,
  'phone-upright': onlyIn('chromium', touch, (session) => phonePlay(session, 'upright')),
  'phone-sideways': onlyIn('chromium', touch, (session) => phonePlay(session, 'sideways')),
  'phone-sizes': onlyIn('chromium', touch, phoneSizes),
  'desktop-keys': desktopKeys,
  'offline': offline,
  'new-build': newBuild,
  'installable': onlyIn('chromium', devTools, installable),
  'steady-layout': steadyLayout,
  'loading-look': loadingLook,
  'back-keeps-game': backKeepsGame,
  'layout-links': layoutLinks,
  'spoken-game': spokenGame,
  'spoken-full-screen': spokenFullScreen,
  'accessible': accessible,
  'computer-game': computerGame,
  'computer-refused': computerRefused,
  'computer-choice': computerChoice,
  'computer-lost': computerLost,
  'computer-offline': computerOffline,
};

async function main() {
  const name = process.argv[3];
  engine = process.argv[2];
  if (!(engine in engines) || !(name in cases)) {
    console.error(`usage: node page_cases.mjs ${Object.keys(engines).join('|')} CASE; ` +
                  `cases: ${Object.keys(cases).join(' ')}`);
    return 2;
  }
  if (cases[name]?.only && cases[name].only !== engine) {
    console.error(`${name} runs in ${cases[name].only} alone: ${cases[name].why}`);
    return 2;
  }
  const server = await serveSite(site);
  try {
    if (name === 'save-restart-load') {
      await saveRestartLoad(server);
    } else {
      const session = await Session.start(server);
      try {
        await cases[name](session);
      } finally {
        await session.stop();
        rmSync(session.profile, { recursive: true, force: true });
      }
    }
    // An exception that nothing caught is a fault of the page, whatever the case showed.
    const uncaught = games.flatMap((game) => game.lines.filter((line) => line.startsWith('page error:')));
    check(uncaught.length === 0, `the page threw: ${uncaught.join('; ')}`);
    console.log(`${engine} ${name}: passed`);
    return 0;
  } catch (error) {
    console.error(`${engine} ${name}: FAILED: ${error instanceof CheckFailed ? error.message : error.stack}`);
    return 1;
  } finally {
    server.close();
  }
}

process.exitCode = await main();
