// Loaded with `node --import` into an end-to-end run that takes screenshots: every screenshot is
// taken twice, in the theme the page shows and in the other one, and wherever the run writes the
// first to NAME.png the other lands beside it as NAME-dark.png (or NAME-light.png). The theme is
// switched by its class on the elements that carry it, so a canvas drawn before the switch keeps
// its old colours. For looking at pages on demand, not part of the test suite.
import fs from 'node:fs';
import { createRequire, syncBuiltinESMExports } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../package.json'));
const { WebDriver } = require('selenium-webdriver');

const takeScreenshot = WebDriver.prototype.takeScreenshot;
const twins = new Map();

// Shows the page in the other theme, returns its screenshot and the name of that theme, and puts
// the page back.
export async function otherTheme(driver) {
  // A page that carries no theme class is shown in the light one: the dark class then goes on
  // its root.
  const flip = `
    const root = document.documentElement;
    const [from, to] = root.classList.contains('orvane-dark') ? ['orvane-dark', 'orvane-light'] : ['orvane-light', 'orvane-dark'];
    const themed = [...document.querySelectorAll('.' + from)];
    if (!themed.length) root.classList.add(to);
    for (const e of themed) e.classList.replace(from, to);
    return to;`;
  const to = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const to = (() => { ${flip} })();
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(to), 150)));`);
  try {
    return { theme: to === 'orvane-dark' ? 'dark' : 'light', picture: await takeScreenshot.call(driver) };
  } finally {
    await driver.executeScript(flip);
  }
}

WebDriver.prototype.takeScreenshot = async function () {
  const picture = await takeScreenshot.call(this);
  twins.set(picture, await otherTheme(this));
  return picture;
};

const writeFileSync = fs.writeFileSync;
fs.writeFileSync = function (file, data, ...rest) {
  writeFileSync.call(this, file, data, ...rest);
  const base64 = typeof data === 'string' ? data : Buffer.isBuffer(data) ? data.toString('base64') : null;
  const twin = base64 && twins.get(base64);
  if (!twin || typeof file !== 'string' || !file.endsWith('.png')) return;
  twins.delete(base64);
  const stem = file.slice(0, -4);
  const other = /-(light|dark)$/.test(stem) ? stem.replace(/-(light|dark)$/, `-${twin.theme}`) : `${stem}-${twin.theme}`;
  writeFileSync(`${other}.png`, twin.picture, 'base64');
};
syncBuiltinESMExports();
