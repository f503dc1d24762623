// X-level looks at the program's windows: what the X server shows, not what the page thinks it
// drew (WebDriver screenshots show the page only). Captures windows with `xwd`, reads the dumps,
// tells how windows are stacked, writes PNG files for people to look at, and starts X servers of
// a test's own, with or without a window manager.
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import zlib from 'node:zlib';

// The tools below act on one display: the suite's own (DISPLAY) unless another is named.
export function onDisplay(display = process.env.DISPLAY) {
  const env = { ...process.env, DISPLAY: display };
  const run = (tool, ...args) => {
    try {
      return execFileSync(tool, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
      return '';
    }
  };
  const dump = (...args) => {
    try {
      return readXwd(execFileSync('xwd', ['-silent', ...args], { env, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 256 << 20 }));
    } catch {
      return null; // the window is gone or not viewable
    }
  };
  return {
    display,
    x: run,
    // Visible top-level windows of a process whose title is `title`. Titles are compared here:
    // xdotool's own pattern matching does not work for titles outside ASCII.
    findWindows(pid, title) {
      return run('xdotool', 'search', '--onlyvisible', '--pid', String(pid))
        .split('\n')
        .filter((id) => id && run('xdotool', 'getwindowname', id) === title);
    },
    // Windows mapped on the screen from now on, told by one lasting X connection (xev on the root
    // window's children): `next(ms)` resolves at the next map or after `ms`, `close()` ends it. A
    // loop of short-lived look-ups as fast as they go makes the X server refuse a connection now and
    // then, and one refused at its start ends the program under test.
    watchMaps() {
      const watcher = spawn('xev', ['-root', '-event', 'substructure'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let wake = null;
      watcher.stdout.on('data', (chunk) => {
        if (String(chunk).includes('MapNotify')) wake?.();
      });
      return {
        next: (ms) =>
          new Promise((resolve) => {
            const timer = setTimeout(resolve, ms);
            wake = () => {
              clearTimeout(timer);
              resolve();
            };
          }),
        close: () => watcher.kill(),
      };
    },
    // The window's pixels as the X server holds them: { width, height, rgb(x, y) -> [r, g, b] }.
    captureWindow: (id) => dump('-id', String(id)),
    // Top-level windows from top to bottom, as decimal ids of the program's own windows (a window
    // manager's frames stand for the window they hold).
    stacking() {
      const managed = run('xprop', '-root', '_NET_CLIENT_LIST_STACKING').match(/0x[0-9a-f]+/gi);
      if (managed) return managed.map((id) => String(parseInt(id, 16))).reverse();
      return [...run('xwininfo', '-root', '-children').matchAll(/^\s+(0x[0-9a-f]+) /gim)].map((m) => String(parseInt(m[1], 16)));
    },
  };
}

const suiteDisplay = onDisplay();
export const x = suiteDisplay.x;
export const findWindows = suiteDisplay.findWindows;
export const captureWindow = suiteDisplay.captureWindow;

// An X server of the test's own (so that a window manager started for one test touches no other),
// optionally with openbox managing its windows. Whatever was started is ended again when the start
// fails, since a server left running keeps the test file's process alive.
export async function startDisplay({ windowManager = false } = {}) {
  let lastError;
  for (let attempt = 0; attempt < 2; attempt++) {
    const started = [];
    try {
      return await startDisplayOnce(windowManager, started);
    } catch (error) {
      lastError = error;
      for (const child of started.reverse()) await stopChild(child);
    }
  }
  throw lastError;
}

async function startDisplayOnce(windowManager, started) {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  started.push(server);
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not name its display')), 15000);
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    server.once('exit', () => {
      clearTimeout(timer);
      reject(new Error('Xvfb ended before it named its display'));
    });
  });
  server.stdio[3].destroy();
  const screen = onDisplay(`:${number}`);
  let manager = null;
  if (windowManager) {
    manager = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: screen.display }, stdio: 'ignore' });
    started.push(manager);
    await waitForWindowManager(screen, manager, 'openbox');
  }
  return {
    ...screen,
    close() {
      manager?.kill();
      server.kill();
    },
  };
}

// Waits until a window manager has announced itself on the screen's root window (it manages
// windows from then on); a manager that ended or never announced itself is an error.
export async function waitForWindowManager(screen, manager, name, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!screen.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id')) {
    if (manager.exitCode !== null || manager.signalCode !== null)
      throw new Error(`${name} ended at start (${manager.exitCode ?? manager.signalCode})`);
    if (Date.now() > deadline) throw new Error(`${name} did not start`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Ends a child and waits until it has gone: politely first, then for good.
export function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const hard = setTimeout(() => child.kill('SIGKILL'), 3000);
    const giveUp = setTimeout(resolve, 6000);
    child.once('exit', () => {
      clearTimeout(hard);
      clearTimeout(giveUp);
      resolve();
    });
    child.kill();
  });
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
    while (m && !(m & 1)) {
      m >>>= 1;
      s++;
    }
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

// A part of a picture, each pixel drawn `scale` times larger (to look at corners and rings).
export function crop(picture, left, top, width, height, scale = 1) {
  return {
    width: width * scale,
    height: height * scale,
    rgb: (px, py) => picture.rgb(left + Math.floor(px / scale), top + Math.floor(py / scale)),
  };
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
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', zlib.deflateSync(rows)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}
