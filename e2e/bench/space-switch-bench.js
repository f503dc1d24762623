// Space switching benchmark (not a test): two team spaces of 200 skills each in the cloud
// stand-in. The first visit to each page loads its catalogue (the cold load); after that both
// catalogues are cached and every switch between the pages is timed from the click on the
// sidebar entry to the frame that shows the other space's cards. Prints the cold loads and the
// median of ten switches. Run through scripts/bench-space-switch (Xvfb and a session bus).
import { control, signInWithCode, startCloudStandIn } from '../tests/cloud.js';
import { apiSession, seedSkill } from '../tests/spaceSeed.js';
import { freshHome, sleep, startApp, waitForMainLayout, waitUntil } from '../tests/harness.js';

const SKILLS = 200;
const SWITCHES = 10;
const TARGET_MS = 100;
const SPACES = [
  { name: 'North Team', prefix: 'North' },
  { name: 'South Team', prefix: 'South' },
];
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(mid)] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Clicks the sidebar entry of a space and resolves with the milliseconds until the page first
// holds a card of that space and none of the other and that frame has been painted: the task
// queued from the frame's animation callback runs once the frame's rendering is done.
const timeSwitch = (driver, space, other) =>
  driver.executeAsyncScript(
    `
    const [name, prefix, otherPrefix, done] = arguments;
    const entry = [...document.querySelectorAll('button')].find((b) => [...b.querySelectorAll('span')].some((s) => s.textContent.trim() === name));
    if (!entry) return done(-1);
    const shown = () => {
      const titles = [...document.querySelectorAll('.skill-card__title')].map((t) => t.textContent);
      return titles.some((t) => t.startsWith(prefix)) && !titles.some((t) => t.startsWith(otherPrefix));
    };
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (!shown()) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    entry.click();
    `,
    space.name,
    space.prefix,
    other.prefix,
  );

const standIn = await startCloudStandIn();
await standIn.reset();
const home = freshHome();
let app;
try {
  app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  await signInWithCode(driver, '13800138000', '用户8000');
  const me = await apiSession('+8613800138000');
  const { workspaces } = await control('POST', 'seed', {
    workspaces: SPACES.map((s) => ({ name: s.name, workspaceType: 'team', members: { [me.user.id]: 'owner' } })),
  });
  const seeding = Date.now();
  for (const [i, space] of SPACES.entries()) {
    for (let n = 0; n < SKILLS; n += 1) {
      const id = String(n).padStart(3, '0');
      await seedSkill(me, workspaces[i].id, {
        name: `${space.prefix} skill ${id}`,
        slug: `${space.prefix.toLowerCase()}-skill-${id}`,
        tags: n % 3 ? ['article-writing'] : [],
      });
    }
  }
  console.log(`seeded ${SPACES.length} x ${SKILLS} skills in ${((Date.now() - seeding) / 1000).toFixed(1)} s`);

  // The sidebar reads the workspace list again on a reload.
  await driver.navigate().refresh();
  await waitForMainLayout(driver);
  await driver.executeScript(`document.querySelector('.announcement-dialog .ui-dialog__close')?.click();`);
  await waitUntil(
    async () =>
      driver.executeScript(
        `const names = [...document.querySelectorAll('button span')].map((e) => e.textContent.trim());
         return arguments[0].every((n) => names.includes(n));`,
        SPACES.map((s) => s.name),
      ),
    20000,
    'both teams in the sidebar',
  );
  await driver.manage().setTimeouts({ script: 60000 });
  await driver.executeScript(`document.querySelector('[data-testid="sidebar-personal-space"]').click();`);
  await sleep(1000);

  const cold = [];
  cold.push(await timeSwitch(driver, SPACES[0], SPACES[1]));
  await sleep(1500);
  cold.push(await timeSwitch(driver, SPACES[1], SPACES[0]));
  await sleep(1500);
  const counts = await driver.executeScript(`return document.querySelectorAll('.skill-card').length;`);

  const warm = [];
  for (let run = 0; run < SWITCHES; run += 1) {
    const to = SPACES[run % 2];
    const from = SPACES[(run + 1) % 2];
    warm.push(await timeSwitch(driver, to, from));
    // Let the background refresh of the cached catalogue settle before the next click.
    await sleep(1500);
  }
  if ([...cold, ...warm].some((ms) => ms < 0)) throw new Error('a sidebar entry was missing');
  const m = median(warm);
  console.log(`cards in the document on a ${SKILLS}-skill page: ${counts}`);
  console.log(`cold load (first visit, click to cards painted): ${cold.map((ms) => `${ms.toFixed(0)} ms`).join(', ')}`);
  console.log(`cached switches (ms): ${warm.map((ms) => ms.toFixed(0)).join(' ')}`);
  console.log(`median of ${SWITCHES} cached switches: ${m.toFixed(0)} ms; target under ${TARGET_MS} ms: ${m < TARGET_MS ? 'ok' : 'MISSED'}`);
  process.exitCode = m < TARGET_MS ? 0 : 1;
} finally {
  await app?.close();
  await standIn.stop();
  home.cleanup();
}
