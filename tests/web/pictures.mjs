// Pictures for the page's tests: PNG files read into RGBA pixels, the game's canvas compared
// with them, and a picture written out as PNG when a comparison fails.
import { deflateSync, inflateSync } from 'node:zlib';

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// { width, height, data: RGBA bytes } of an 8-bit, non-interlaced PNG (grey, grey+alpha, RGB,
// RGBA or palette), which is what the artwork tool and the screenshots are.
export function readPng(bytes) {
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('not a PNG file');
  let offset = 8, header = null, palette = null, transparency = null;
  const compressed = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8],
                 colour: body[9], interlace: body[12] };
    } else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') transparency = body;
    else if (type === 'IDAT') compressed.push(body);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  const { width, height, depth, colour, interlace } = header;
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  if (depth !== 8 || interlace !== 0 || channels === undefined) {
    throw new Error(`unsupported PNG: depth ${depth}, colour ${colour}, interlace ${interlace}`);
  }
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = above[x];
      const c = x >= channels ? above[x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = (line[x] + predicted) & 0xff;
    }
  }
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const s = rows.subarray(i * channels, (i + 1) * channels);
    let rgba;
    if (colour === 0) rgba = [s[0], s[0], s[0], 255];
    else if (colour === 2) rgba = [s[0], s[1], s[2], 255];
    else if (colour === 4) rgba = [s[0], s[0], s[0], s[1]];
    else if (colour === 6) rgba = [s[0], s[1], s[2], s[3]];
    else {
      const index = s[0];
      rgba = [palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2],
              transparency && index < transparency.length ? transparency[index] : 255];
    }
    data.set(rgba, i * 4);
  }
  return { width, height, data };
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// An RGBA picture as a PNG file, for looking at what a failed check saw.
export function writePng({ width, height, data }) {
  const chunk = (type, body) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([length, typed, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    Buffer.from(data.buffer, data.byteOffset + y * width * 4, width * 4)
      .copy(raw, y * (width * 4 + 1) + 1);
  }
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(raw)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// The pixels of `shown` (RGBA) that differ from `expected` by more than `tolerance` in any
// colour channel, inside the rectangle `area` and outside every rectangle of `skip`. The
// expected picture is placed with its top-left corner at (area.x, area.y) when it is smaller
// than the shown one. Returns the count and the first such pixel.
export function differences(shown, expected, { area, skip = [], tolerance = 8 } = {}) {
  area = area || { x: 0, y: 0, width: expected.width, height: expected.height };
  const inside = (r, x, y) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  let count = 0, first = null;
  for (let y = area.y; y < area.y + area.height; ++y) {
    for (let x = area.x; x < area.x + area.width; ++x) {
      if (skip.some((r) => inside(r, x, y))) continue;
      const s = (y * shown.width + x) * 4;
      const e = ((y - area.y) * expected.width + (x - area.x)) * 4;
      for (let c = 0; c < 3; ++c) {
        if (Math.abs(shown.data[s + c] - expected.data[e + c]) > tolerance) {
          if (!first) {
            first = { x, y, shown: [...shown.data.subarray(s, s + 3)],
                      expected: [...expected.data.subarray(e, e + 3)] };
          }
          ++count;
          break;
        }
      }
    }
  }
  return { count, first };
}
