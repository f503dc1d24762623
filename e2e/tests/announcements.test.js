// The release announcements: shown over the main window a second after the first start of an
// installation, paged through, and never again once closed, across restarts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshHome, sleep, startApp, waitUntil } from './harness.js';

const dialogText = (driver) => driver.executeScript(`const d = document.querySelector('.announcement-dialog'); return d ? d.textContent : null;`);

test('a new installation shows the announcements once, and a restart does not bring them back', async () => {
  const home = freshHome();
  let app = await startApp(home, { announcements: true });
  try {
    const { driver } = app;
    await waitUntil(async () => (await dialogText(driver)) !== null, 10000, 'the announcements to open');
    assert.match(await dialogText(driver), /一键截图导入技能[\s\S]*1\/2/);
    // Its picture is the program's own, loaded under the page's policy.
    const picture = () =>
      driver.executeScript(
        `const img = document.querySelector('.announcement-dialog__media img'); return img && img.complete ? img.naturalWidth : 0;`,
      );
    await waitUntil(async () => (await picture()) > 0, 5000, 'the announcement picture to load');
    await driver.findElement(By.xpath("//button[normalize-space()='下一条']")).click();
    assert.match(await dialogText(driver), /技能卡片支持封面样式[\s\S]*2\/2/);
    await driver.findElement(By.xpath("//button[normalize-space()='我知道了']")).click();
    await waitUntil(async () => (await dialogText(driver)) === null, 5000, 'the announcements to close');
    await app.close();

    app = await startApp(home, { announcements: true });
    await waitUntil(async () => app.driver.executeScript('return !!document.querySelector(".layout");'), 10000, 'the page');
    // Nothing is to show: the page chooses its announcements a second after the layout is up and
    // shows nothing that tells it has; a dialog that would come is given that time and more.
    await sleep(2500);
    assert.equal(await dialogText(app.driver), null);
  } finally {
    await app.close();
    home.cleanup();
  }
});

test('test homes start with the announcements marked seen', async () => {
  const home = freshHome();
  const app = await startApp(home);
  try {
    // As above: the time in which announcements would have been chosen and shown.
    await sleep(2500);
    assert.equal(await dialogText(app.driver), null);
  } finally {
    await app.close();
    home.cleanup();
  }
});
