// How fast the page shows the game: the first picture after asking for the page, a full
// redraw of the board (the first one, then from the game menu back to the board) and a cursor
// move, in both layouts, in a headless Chromium; and what a page that waits for a key costs:
// the CPU time of all the browser's processes while the game waits at the title and in play,
// beside the same browser showing an empty page.
//
//   node bench/measure_page.mjs SITE PUPPETEER_CORE [RUNS [IDLE_SECONDS]]
//
// RUNS 0 measures the waiting page alone (IDLE_SECONDS each, default 20); BROWSER=firefox
// measures Firefox ESR instead. PHONE=1 measures the first picture alone on a throttled phone,
// as Lighthouse's mobile preset has it (a 412x823 screen, 1.6 Mbps down and 150 ms round
// trips, the CPU slowed 4 times), in Chromium; ORIGIN=http://127.0.0.1:8000 measures the site
// that ./web.sh serves there (with its compressed copies) instead of serving SITE itself.
// SITE is a built site (./web.sh build SITE), PUPPETEER_CORE the folder of npm's
// puppeteer-core (build/web-driver/node_modules/puppeteer-core after the tests ran). Each run
// opens the page in a fresh browser context (nothing cached) on a server of its own on
// 127.0.0.1. A time is from the browser's event (the navigation's start, the key press) to
// the first frame that shows its result; it prints the median, the lowest and the highest.
// Beside the first picture on a desktop, the longest task of the page before it that Chromium
// reports as long (over 50 ms; 0 when there is none, and always in Firefox, which reports none).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { serveSite } from '../tests/web/site_server.mjs';

const [site, driver, runArgument] = process.argv.slice(2);
if (!site || !driver) {
  console.error('usage: node bench/measure_page.mjs SITE PUPPETEER_CORE [RUNS]');
  process.exit(2);
}
const runs = Number(runArgument ?? 9);
const idleSeconds = Number(process.argv[5] || 20);
const puppeteer = createRequire(join(resolve(driver), 'package.json'))('puppeteer-core');

const server = process.env.ORIGIN ? null : await serveSite(site);
const origin = process.env.ORIGIN || `http://127.0.0.1:${server.address().port}`;
const phone = process.env.PHONE === '1';
const firefox = process.env.BROWSER === 'firefox';
const browser = await puppeteer.launch(firefox ? {
  browser: 'firefox',
  executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
  headless: true,
} : {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Milliseconds from the key's event to the first frame in which the pixel (x, y) changed.
async function keyToFrame(page, key, x, y) {
  await page.evaluate((x, y) => {
    const context = Module.canvas.getContext('2d');
    const pixel = () => context.getImageData(x, y, 1, 1).data.join();
    const before = pixel();
    window.measured = null;
    addEventListener('keydown', (event) => {
      (function look(now) {
        if (pixel() !== before) window.measured = now - event.timeStamp;
        else requestAnimationFrame(look);
      })(performance.now());
    }, { once: true, capture: true });
  }, x, y);
  await page.keyboard.press(key);
  const handle = await page.waitForFunction(() => window.measured, { polling: 10, timeout: 10000 });
  return handle.jsonValue();
}

// Milliseconds from Return to Game on the game menu until the page shows the board again, a
// full redraw: Escape opens the menu first, whose first item is Return to Game. `corner` is a
// pixel of the last square, which appears with the redraw's final copy.
async function menuToBoard(page, corner) {
  await page.keyboard.press('Escape');
  await pause(300);
  return keyToFrame(page, 'Enter', ...corner);
}

const layouts = [['320x240', '', 110, 10, 25], ['800x600', '?big', 200, 100, 50]];
const results = {};
// The first picture on a throttled phone, each run in a fresh context (nothing cached).
for (const [name, query] of phone ? layouts : []) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 412, height: 823, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true });
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions', { offline: false, latency: 150,
      downloadThroughput: 1.6e6 / 8 * 0.9, uploadThroughput: 750e3 / 8 * 0.9 });
    await client.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await page.goto(`${origin}/${query}`);
    const mark = await page.waitForFunction(() =>
      performance.getEntriesByName('tovrik-first-picture')[0]?.startTime, { polling: 10, timeout: 60000 });
    times.push(await mark.jsonValue());
    await context.close();
  }
  results[name] = { 'first picture on a throttled phone': times };
}
for (const [name, query, left, top, square] of phone ? [] : layouts) {
  const times = { 'first picture': [], 'longest task before it': [], 'first full redraw': [],
                  'menu to board': [], 'cursor move': [] };
  for (let run = 0; run < runs; ++run) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    // The browser's long tasks (over 50 ms; Chromium reports them, Firefox does not).
    await page.evaluateOnNewDocument(() => {
      window.longTasks = [];
      if (!PerformanceObserver.supportedEntryTypes.includes('longtask')) return;
      new PerformanceObserver((list) => {
        for (const task of list.getEntries()) window.longTasks.push([task.startTime, task.duration]);
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(`${origin}/${query}`);
    const mark = await page.waitForFunction(() =>
      performance.getEntriesByName('tovrik-first-picture')[0]?.startTime, { polling: 10 });
    const firstPicture = await mark.jsonValue();
    times['first picture'].push(firstPicture);
    await pause(100);
    times['longest task before it'].push(await page.evaluate((before) => Math.max(0,
      ...window.longTasks.filter(([start]) => start < before).map(([, duration]) => duration)),
      firstPicture));
    await pause(300);
    await page.keyboard.press('Enter');
    await pause(300);
    // The last square appears with the full redraw's final copy; the cursor frame on the
    // square below the first one with the move.
    const corner = [left + 7 * square + 2, top + 7 * square + 2];
    times['first full redraw'].push(await keyToFrame(page, 'Enter', ...corner));
    await pause(300);
    times['menu to board'].push(await menuToBoard(page, corner));
    await pause(300);
    times['cursor move'].push(await keyToFrame(page, 'ArrowDown', left + 1, top + square + 1));
    await context.close();
  }
  results[name] = times;
}
// The CPU time (user and system, in clock ticks of 10 ms) of the process `root` and all its
// descendants, read from /proc.
function treeTicks(root) {
  const processes = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const fields = readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
      processes.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Ended meanwhile.
    }
  }
  let total = 0;
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, { parent }] of processes) {
      if (!tree.has(pid) && tree.has(parent)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  for (const pid of tree) total += processes.get(pid)?.ticks ?? 0;
  return total;
}

// Percent of one core that all the browser's processes used over `seconds`, after five
// seconds for what a new page still does after its first picture (the game's start after the
// title, the compiler's second tier).
async function browserLoad(seconds) {
  await pause(5000);
  const root = browser.process().pid;
  const ticks = treeTicks(root);
  const started = performance.now();
  await pause(seconds * 1000);
  const elapsed = (performance.now() - started) / 1000;
  return (treeTicks(root) - ticks) / 100 / elapsed * 100;
}

const waiting = {};
if (!phone) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto('about:blank');
  waiting['an empty page'] = await browserLoad(idleSeconds);
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => performance.getEntriesByName('tovrik-first-picture').length,
                             { polling: 50 });
  waiting['the game at the title'] = await browserLoad(idleSeconds);
  await page.keyboard.press('Enter');
  await pause(300);
  await page.keyboard.press('Enter');
  waiting['the game in play'] = await browserLoad(idleSeconds);
  await page.close();
}
const load = (await readFileSync('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
await browser.close();
server?.close();

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[sorted.length >> 1];
  return `${Math.round(median)} (${Math.round(sorted[0])}–${Math.round(sorted.at(-1))})`;
};
if (runs > 0) {
  console.log(`milliseconds, median (lowest–highest) of ${runs} runs`);
  for (const [name, times] of Object.entries(results)) {
    for (const [what, values] of Object.entries(times)) console.log(`${name}  ${what}: ${summary(values)}`);
  }
}
if (!phone) {
  console.log(`${firefox ? 'Firefox' : 'Chromium'}, all its processes, ${idleSeconds} s each ` +
              `(load average ${load} at the end), percent of one core:`);
}
for (const [what, percent] of Object.entries(waiting)) {
  const above = what === 'an empty page' ? '' :
    `, ${(percent - waiting['an empty page']).toFixed(2)} above the empty page`;
  console.log(`  ${what}: ${percent.toFixed(2)}${above}`);
}
// The files a first visit at 320x240 loads, and what Brotli makes of them.
const sizes = (name) => [name, `${name}.br`].map((file) => {
  try { return statSync(join(site, file)).size; } catch { return null; }
});
for (const file of ['index.html', 'tovrik.js', 'tovrik.wasm', 'title-320x240.pack', 'pictures-320x240.pack',
                    'font.woff2', 'touch_keys.js', 'palette.css']) {
  const [plain, brotli] = sizes(file);
  console.log(`${file}: ${plain} bytes${brotli ? `, ${brotli} with Brotli` : ''}`);
}
