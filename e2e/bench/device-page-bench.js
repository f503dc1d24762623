// Device skills page benchmark (not a test): with N library skills in the shared skill folder and
// M plain folders in an agent's skill folder, the time from a click on the global entry to the
// first card painted, and the median frame interval while the list scrolls. Run for a small and
// a large library. Run through scripts/bench-device-page (Xvfb and a session bus).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshHome, sleep, startApp, waitUntil } from '../tests/harness.js';

const SIZES = [
  { library: 10, scanOnly: 0 },
  { library: 1000, scanOnly: 200 },
];

function skill(folder, name) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    path.join(folder, 'SKILL.md'),
    `---\nname: ${name}\ndescription: Benchmark skill ${name} with a description long enough to wrap onto a second line of the card.\n---\n# ${name}\n`,
  );
}

async function measure({ library, scanOnly }) {
  const home = freshHome();
  const h = home.env.HOME;
  for (let i = 0; i < library; i += 1) skill(path.join(h, '.agents', 'skills', `lib-${String(i).padStart(4, '0')}`), `lib-${i}`);
  mkdirSync(path.join(h, '.claude', 'skills'), { recursive: true });
  for (let i = 0; i < scanOnly; i += 1) skill(path.join(h, '.claude', 'skills', `scan-${String(i).padStart(4, '0')}`), `scan-${i}`);
  const app = await startApp(home);
  const { driver } = app;
  try {
    await waitUntil(
      async () => driver.executeScript(`return !!document.querySelector('.sidebar__scope-item') && !document.getElementById('boot-overlay')`),
      30000,
      'the sidebar',
    );
    // The first scan registers the shared folders (the back end may take them in batches): wait
    // until the global count is above zero and has not changed for five seconds.
    const globalCount = async () =>
      Number(
        await driver.executeScript(
          `return document.querySelector('.sidebar__scope-group[data-scope="global"] .sidebar__scope-count')?.textContent ?? '0'`,
        ),
      );
    let shown = -1;
    let since = Date.now();
    await waitUntil(
      async () => {
        const now = await globalCount();
        if (now !== shown) {
          shown = now;
          since = Date.now();
        }
        return shown > 0 && Date.now() - since > 5000;
      },
      300000,
      'the library count',
    );
    // Leave the page, then time a click on the global entry to the first painted card.
    await driver.executeScript(`document.querySelector('[data-testid="sidebar-personal-space"]').click();`);
    await sleep(500);
    // The card is in the document once React commits; the frame after that is the first one
    // that shows it.
    const firstCard = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const start = performance.now();
      const painted = () => requestAnimationFrame(() => done(performance.now() - start));
      const observer = new MutationObserver(() => {
        if (!document.querySelector('.skill-card')) return;
        observer.disconnect();
        painted();
      });
      observer.observe(document.body, { childList: true, subtree: true });
      document.querySelector('.sidebar__scope-group[data-scope="global"] .sidebar__scope-item').click();
    `);
    console.log(`  first card painted ${firstCard.toFixed(0)} ms after the click`);
    await sleep(1000);
    await driver.manage().setTimeouts({ script: 180000 });
    const frames = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroller = document.querySelector('.main__content');
      const gaps = [];
      let last = performance.now();
      let steps = 0;
      const step = () => {
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        scroller.scrollTop += 40;
        if (++steps < 120 && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight) requestAnimationFrame(step);
        else done(gaps.slice(1).sort((a, b) => a - b));
      };
      requestAnimationFrame(step);
    `);
    // With few cards the list does not scroll at all: no frames to measure.
    const median = frames.length ? frames[Math.floor(frames.length / 2)] : NaN;
    return { firstCard, median, frames: frames.length, shown };
  } finally {
    await app.close();
    home.cleanup();
  }
}

for (const size of SIZES) {
  const result = await measure(size);
  console.log(
    `${size.library} library folders (${result.shown} listed), ${size.scanOnly} scan-only folders: first card ${result.firstCard.toFixed(0)} ms after the click; ` +
      `median frame interval while scrolling ${result.median.toFixed(1)} ms over ${result.frames} frames`,
  );
}
