// The built site served on 127.0.0.1 on a free port, with the types a browser needs to run it;
// shared by the browser tests and bench/measure_page.mjs.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

// Serves the folder `site`; resolves to the listening server, whose `site` may be changed to
// serve another folder from then on, and whose `holdBack(path)` may name the milliseconds by
// which to hold back the answer for a path (as a slow network would).
export function serveSite(site) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
                  '.wasm': 'application/wasm', '.pack': 'application/octet-stream',
                  '.woff2': 'font/woff2', '.png': 'image/png', '.css': 'text/css',
                  '.webmanifest': 'application/manifest+json' };
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(server.site, path.endsWith('/') ? path + 'index.html' : path);
    const answer = () => {
      try {
        const body = readFileSync(file);
        response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
        response.end(body);
      } catch {
        response.writeHead(404);
        response.end();
      }
    };
    const wait = server.holdBack?.(path) ?? 0;
    if (wait > 0) setTimeout(answer, wait);
    else answer();
  });
  server.site = site;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
