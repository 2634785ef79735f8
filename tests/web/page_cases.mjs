// Tovrik's page played in a real headless Chromium: one case of the table below per run.
//
//   node page_cases.mjs CASE
//
// The built site is served from TOVRIK_WEB_SITE on 127.0.0.1; puppeteer-core comes from
// TOVRIK_WEB_DRIVER (npm's folder with the lockfile's packages), Chromium from CHROMIUM
// (default /usr/bin/chromium), the desktop game's screenshots from TOVRIK_SOURCE_DIR's
// docs/screenshots and the pictures the site was made from from TOVRIK_WEB_PICTURES (the
// artwork tool's img/). A failed picture check leaves what the page showed in
// TOVRIK_WEB_FAILURES.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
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
const chromium = env('CHROMIUM', '/usr/bin/chromium');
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
  const path = join(pictures, layout === layouts['800x600'] ? '800x600' : '320x240', name);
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
                   Return: 'Enter', space: 'Space', Escape: 'Escape', n: 'KeyN' };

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
  // rectangles of `skip`.
  async expectScreen(name, expected, options = {}) {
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

  async putSavedGame(text) {
    await this.page.evaluate((content) => FS.writeFile('/save/tovrik.sav', content), text);
  }
}

// Chromium with a profile of its own; a case that restarts the browser hands the same
// profile on.
class Session {
  static async start(server, profile = mkdtempSync(join(tmpdir(), 'tovrik-chromium-'))) {
    const session = new Session();
    session.server = server;
    session.profile = profile;
    session.browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    return session;
  }

  get origin() {
    return `http://127.0.0.1:${this.server.address().port}`;
  }

  async open(layout = layouts['320x240'], { wait = true } = {}) {
    const page = await this.browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    const game = new Game(page, layout);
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
  await game.press('Escape Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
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
  const savedNow = (game) => game.page.evaluate(() => FS.readFile('/save/tovrik.sav', { encoding: 'utf8' }));
  const fileNumber = (game) => game.page.evaluate(() => FS.stat('/save/tovrik.sav').ino);
  let game = await session.open();
  await game.putSavedGame(savedGame(midgame));
  await readOnlyStorage(game);
  const before = await fileNumber(game);
  await game.press('Return Return');
  await game.waitForLine('Menu: Return to Game');
  await game.press('Down Down Right space Down Left Return');
  await game.expectStatus('Moved Unit!');
  await game.press('Escape Down Down Return');
  await game.waitForLine('Menu: Save Game: OK!');
  const moved = await savedNow(game);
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
  check(await savedNow(game) === moved, 'the refused save in place did not write the old game back');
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

// Full screen on and off from the settings screen keeps the game's picture, scaled with its
// aspect; leaving full screen by the browser's own means shows in the game's setting.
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
  const box = await game.page.evaluate(() => {
    const shown = Module.canvas.getBoundingClientRect();
    return { width: shown.width, height: shown.height, screenWidth: innerWidth, screenHeight: innerHeight };
  });
  check(Math.abs(box.width * 3 - box.height * 4) <= 4, `full screen shows ${box.width}x${box.height}`);
  check(box.width >= box.screenWidth - 1 || box.height >= box.screenHeight - 1,
        `full screen shows ${box.width}x${box.height} on ${box.screenWidth}x${box.screenHeight}`);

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

// Exit Game ends the game as on the desktop, and the page offers to start again.
async function exitGame(session) {
  const game = await session.open();
  await game.press('Return Up');
  await game.page.keyboard.press('Enter');
  await game.waitForLine('Menu: Exit Game');
  await until('the end page', () => game.page.evaluate(() =>
    !document.getElementById('ended').hidden && document.getElementById('game').hidden
      ? null : 'the game is still shown'));
  const text = await game.page.$eval('#ended', (element) => element.innerText);
  check(/The game has ended\./.test(text) && /Start again/.test(text), `the end page says "${text}"`);
  const lines = game.lines.length;
  await Promise.all([game.page.waitForNavigation(), game.page.click('#again')]);
  await until('the game again', () =>
    game.lines.slice(lines).includes('Start Tovrik 1.0.0...') ? null : 'no new start');
}

// The title within a second of asking for the page, at low load; the best of three fresh
// loads, each without anything cached.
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
    await context.close();
  }
  const sizes = Object.fromEntries(['tovrik.wasm', 'tovrik.js', 'tovrik.data', 'font.woff2', 'index.html']
    .map((name) => [name, statSync(join(site, name)).size]));
  console.log(`first picture after ${times.join(', ')} ms; site sizes ${JSON.stringify(sizes)}`);
  check(Math.min(...times) <= 1000, `the first picture came after ${Math.min(...times)} ms`);
}

const cases = {
  'screens-320x240': (session) => screens(session, '320x240'),
  'screens-800x600': (session) => screens(session, '800x600'),
  'game-path': gamePath,
  'save-restart-load': null,
  'refused-save': (session) => refusedSave(session, 0),
  'refused-rename': (session) => refusedSave(session, 1),
  'save-in-place': saveInPlace,
  'held-key': heldKey,
  'full-screen': fullScreen,
  'exit-game': exitGame,
  'first-picture': firstPicture,
};

async function main() {
  const name = process.argv[2];
  if (!(name in cases)) {
    console.error(`usage: node page_cases.mjs CASE; cases: ${Object.keys(cases).join(' ')}`);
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
    console.log(`${name}: passed`);
    return 0;
  } catch (error) {
    console.error(`${name}: FAILED: ${error instanceof CheckFailed ? error.message : error.stack}`);
    return 1;
  } finally {
    server.close();
  }
}

process.exitCode = await main();
