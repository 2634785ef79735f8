// The computer's search speed in the page: the engine's Web Worker of a built site
// (engine_worker.js) in headless Chromium and Firefox ESR, searching as the strongest level
// does, beside the same search of the desktop build's tovrik-engine on the same positions.
//
//   node bench/engine_page_speed.mjs SITE PUPPETEER_CORE [TOVRIK_ENGINE [RUNS]]
//
// SITE is a built site (./web.sh build SITE), PUPPETEER_CORE the folder of npm's
// puppeteer-core (build/web-driver/node_modules/puppeteer-core after the tests ran),
// TOVRIK_ENGINE the desktop's command (default build/tovrik-engine; "-" leaves it out). Each
// position is searched RUNS times (default 3) for the strongest level's second; the fastest run
// counts. Prints nodes per second by position and browser.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serveSite } from '../tests/web/site_server.mjs';

const [site, driver, engineArgument, runArgument] = process.argv.slice(2);
if (!site || !driver) {
  console.error('usage: node bench/engine_page_speed.mjs SITE PUPPETEER_CORE [TOVRIK_ENGINE [RUNS]]');
  process.exit(2);
}
const command = engineArgument ?? 'build/tovrik-engine';
const runs = Number(runArgument ?? 3);
const puppeteer = createRequire(join(resolve(driver), 'package.json'))('puppeteer-core');

// Positions as eight rows from the top ('w' 'W' White's man and king, 'b' 'B' Black's), White
// to move: the start, and a game in progress with kings of both sides.
const positions = {
  start: ['.w.w.w.w', 'w.w.w.w.', '.w.w.w.w', '........', '........', 'b.b.b.b.', '.b.b.b.b',
          'b.b.b.b.'],
  kings: ['.w.w...w', 'w.....w.', '...w.w..', '..w.b...', '.W......', '..b...b.', '.b.B.b.b',
          'b.b.....'],
};
const codes = { '.': 0, w: 1, W: 2, b: 3, B: 4 };

// The game's Board: 9 by 9 integers by [column][row], columns and rows 1..8.
function board(rows) {
  const cells = new Int32Array(81);
  rows.forEach((line, row) => [...line].forEach((piece, column) => {
    cells[(column + 1) * 9 + row + 1] = codes[piece];
  }));
  return [...cells];
}

// The saved game that tovrik-engine reads: the rows, then turn, counters, last square, flags.
function savedGame(rows) {
  return rows.map((line) => [...line].map((piece) => codes[piece]).join('') + '\n').join('') + '1880000';
}

function nativeSpeed(rows) {
  const folder = mkdtempSync(join(tmpdir(), 'tovrik-speed-'));
  try {
    const file = join(folder, 'tovrik.sav');
    writeFileSync(file, savedGame(rows));
    let best = 0;
    // tovrik-engine tells its search on standard error: "... N nodes in S s ...".
    for (let run = 0; run < runs; ++run) {
      const result = execFileSync('sh', ['-c', '"$0" move 6 "$1" 2>&1 >/dev/null', command, file], { encoding: 'utf8' });
      const found = /(\d+) nodes in ([\d.]+) s/.exec(result);
      if (found) best = Math.max(best, Number(found[1]) / Number(found[2]));
    }
    return best;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function pageSpeed(engine, origin) {
  const browser = await puppeteer.launch(engine === 'firefox'
    ? { browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true }
    : { browser: 'chrome', executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
        args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    // A document of the site's origin that is not the game: the worker's own file as text.
    await page.goto(`${origin}/engine_worker.js`);
    const speeds = {};
    for (const [name, rows] of Object.entries(positions)) {
      speeds[name] = await page.evaluate((cells, runs) => new Promise((resolve, reject) => {
        const worker = new Worker('engine_worker.js');
        let best = 0, left = runs;
        const ask = () => worker.postMessage({ speed: true, board: new Int32Array(cells).buffer, side: 1 });
        worker.onerror = (event) => reject(new Error(event.message));
        worker.onmessage = (event) => {
          if (event.data.error) reject(new Error(event.data.error));
          best = Math.max(best, event.data.nodes / event.data.seconds);
          if (--left > 0) {
            ask();
          } else {
            worker.terminate();
            resolve(best);
          }
        };
        ask();
      }), board(rows), runs);
    }
    return speeds;
  } finally {
    await browser.close();
  }
}

const server = await serveSite(site);
const origin = `http://127.0.0.1:${server.address().port}`;
try {
  const table = {};
  if (command !== '-') {
    table.native = Object.fromEntries(Object.entries(positions).map(([name, rows]) => [name, nativeSpeed(rows)]));
  }
  table.chromium = await pageSpeed('chromium', origin);
  table.firefox = await pageSpeed('firefox', origin);
  const millions = (speed) => (speed / 1e6).toFixed(2);
  console.log(`| | ${Object.keys(positions).join(' | ')} |`);
  console.log(`| --- | ${Object.keys(positions).map(() => '---').join(' | ')} |`);
  for (const [where, speeds] of Object.entries(table)) {
    console.log(`| ${where} | ${Object.keys(positions).map((name) => `${millions(speeds[name])} M nodes/s`).join(' | ')} |`);
  }
} finally {
  server.close();
}
