// Lighthouse's view of the page: its scores and load metrics on the mobile and the desktop
// preset, in Debian's Chromium, the median of RUNS runs of each (default 3).
//
//   (cd bench/lighthouse && npm ci)        # Lighthouse 12, pinned by its lockfile
//   ./web.sh &                             # the site as ./web.sh serves it
//   node bench/lighthouse_page.mjs http://127.0.0.1:8000/ [RUNS]
//
// CHROMIUM names another Chromium. Each run starts a fresh browser with an empty profile, so
// that nothing is cached. The mobile preset is Lighthouse's own: a Moto G Power's screen,
// 1.6 Mbps down and 150 ms round trips, the CPU slowed 4 times, simulated from the trace as
// Lighthouse does by default. The audits that keep a category below 100 are named.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [url, runArgument] = process.argv.slice(2);
if (!url) {
  console.error('usage: node bench/lighthouse_page.mjs URL [RUNS]');
  process.exit(2);
}
const runs = Number(runArgument ?? 3);
const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, 'lighthouse', 'package.json'));
const lighthouse = (await import(require.resolve('lighthouse'))).default;
const desktopConfig = (await import(require.resolve('lighthouse/core/config/desktop-config.js'))).default;
const chromeLauncher = await import(require.resolve('chrome-launcher'));

const metrics = {
  'first-contentful-paint': 'first contentful paint (ms)',
  'largest-contentful-paint': 'largest contentful paint (ms)',
  'speed-index': 'speed index (ms)',
  'total-blocking-time': 'total blocking time (ms)',
  'cumulative-layout-shift': 'cumulative layout shift',
  'interactive': 'time to interactive (ms)',
};
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];

async function runOnce(preset) {
  const chrome = await chromeLauncher.launch({
    chromePath: process.env.CHROMIUM || '/usr/bin/chromium',
    chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error' },
                                    preset === 'desktop' ? desktopConfig : undefined);
    const report = result.lhr;
    const figures = {};
    for (const id of categories) figures[id] = Math.round(report.categories[id].score * 100);
    for (const id of Object.keys(metrics)) figures[id] = report.audits[id].numericValue;
    const failing = [];
    for (const id of categories) {
      if (id === 'performance') continue;
      for (const ref of report.categories[id].auditRefs) {
        const audit = report.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1) {
          const items = (audit.details?.items ?? []).slice(0, 3)
            .map((item) => item.value ?? item.description ?? item.source?.url ?? item.node?.snippet ?? '')
            .map((text) => String(typeof text === 'object' ? JSON.stringify(text) : text).slice(0, 120));
          failing.push(`${id}: ${ref.id}${items.length ? ` (${items.join('; ')})` : ''}`);
        }
      }
    }
    const tasks = report.audits['long-tasks']?.details?.items ?? [];
    figures.longTasks = tasks.map((task) => `${Math.round(task.duration)} ms ${task.url}`);
    figures.failing = failing;
    return figures;
  } finally {
    await chrome.kill();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
for (const preset of ['mobile', 'desktop']) {
  const results = [];
  for (let run = 0; run < runs; ++run) results.push(await runOnce(preset));
  console.log(`${preset}, median of ${runs} runs (each run's figures in brackets):`);
  for (const id of categories) {
    console.log(`  ${id}: ${median(results.map((r) => r[id]))} [${results.map((r) => r[id]).join(', ')}]`);
  }
  for (const [id, name] of Object.entries(metrics)) {
    const values = results.map((r) => r[id]);
    const shown = (value) => (id === 'cumulative-layout-shift' ? value.toFixed(3) : Math.round(value));
    console.log(`  ${name}: ${shown(median(values))} [${values.map(shown).join(', ')}]`);
  }
  const failing = [...new Set(results.flatMap((r) => r.failing))];
  if (failing.length) console.log(`  audits below full marks: ${failing.join(', ')}`);
  const longTasks = results.map((r) => r.longTasks.join('; ') || 'none');
  console.log(`  long main-thread tasks: ${longTasks.join(' | ')}`);
}
