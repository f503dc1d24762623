// X-level looks at the program's windows: what the X server shows, not what the page thinks it
// drew (WebDriver screenshots show the page only). Captures a window with `xwd`, reads the dump,
// and writes PNG files for people to look at.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import zlib from 'node:zlib';

export function x(tool, ...args) {
  try {
    return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

// Visible top-level windows of a process whose title matches `name` (a regular expression).
export function findWindows(pid, name) {
  return x('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', name)
    .split('\n')
    .filter(Boolean);
}

// The window's pixels as the X server holds them: { width, height, rgb(x, y) -> [r, g, b] }, or
// null when the window is gone or not viewable.
export function captureWindow(id) {
  let dump;
  try {
    dump = execFileSync('xwd', ['-silent', '-id', String(id)], { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 256 << 20 });
  } catch {
    return null;
  }
  return readXwd(dump);
}

// The whole screen, for pictures that show how windows sit on one another.
export function captureScreen() {
  let dump;
  try {
    dump = execFileSync('xwd', ['-silent', '-root'], { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 256 << 20 });
  } catch {
    return null;
  }
  return readXwd(dump);
}

// XWD: a header of 25 big-endian 32-bit fields, the window name, the colour map, then the rows.
export function readXwd(buffer) {
  const field = (i) => buffer.readUInt32BE(i * 4);
  const headerSize = field(0);
  const format = field(2);
  const width = field(4);
  const height = field(5);
  const byteOrder = field(7);
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error(`unsupported xwd dump (format ${format}, ${bitsPerPixel} bits)`);
  const data = headerSize + colours * 12;
  const shifts = masks.map((m) => {
    let s = 0;
    while (m && !(m & 1)) { m >>>= 1; s++; }
    return s;
  });
  const step = bitsPerPixel / 8;
  const pixel = (px, py) => {
    const at = data + py * bytesPerLine + px * step;
    if (step === 4) return byteOrder === 0 ? buffer.readUInt32LE(at) : buffer.readUInt32BE(at);
    return byteOrder === 0 ? buffer.readUIntLE(at, 3) : buffer.readUIntBE(at, 3);
  };
  const rgb = (px, py) => {
    const v = pixel(px, py);
    return masks.map((m, i) => (((v & m) >>> 0) >>> shifts[i]) & 0xff);
  };
  return { width, height, rgb };
}

// Share of the pixels inside the rectangle (default: the whole picture) that are near black.
export function blackShare(picture, { left = 0, top = 0, right = picture.width, bottom = picture.height } = {}) {
  let black = 0;
  let all = 0;
  for (let py = top; py < bottom; py += 2) {
    for (let px = left; px < right; px += 2) {
      const [r, g, b] = picture.rgb(px, py);
      if (r < 12 && g < 12 && b < 12) black++;
      all++;
    }
  }
  return all ? black / all : 0;
}

export function hex([r, g, b]) {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function writePng(picture, file) {
  const { width, height } = picture;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let py = 0; py < height; py++) {
    const base = py * (width * 3 + 1);
    for (let px = 0; px < width; px++) {
      const [r, g, b] = picture.rgb(px, py);
      rows[base + 1 + px * 3] = r;
      rows[base + 2 + px * 3] = g;
      rows[base + 3 + px * 3] = b;
    }
  }
  const chunk = (type, body) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(typed));
    return Buffer.concat([length, typed, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]));
}
