// The tray menu as the desktop sees it: the indicator's menu exported on the session bus, read and
// clicked through D-Bus.
import { execFileSync } from 'node:child_process';

export const MENU_PATH = '/org/ayatana/NotificationItem/com_orvane_desktop/Menu';

export function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', '--timeout', '2', ...args], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  });
}

// The bus connection that exports the indicator's menu, with the menu's layout.
export function menuOwner() {
  const names =
    gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames').match(
      /':[0-9.]+'/g,
    ) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const layout = gdbus('--dest', name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '["label"]');
      return { name, layout };
    } catch {
      /* not this connection */
    }
  }
  return null;
}

// The menu's entries below the root as [id, label] (a separator's label is undefined).
export const menuItems = (layout) => [...layout.matchAll(/\((\d+), (?:\{'label': <'([^']*)'>\}|@a\{sv\} \{\})/g)].slice(1).map((m) => [m[1], m[2]]);

export function clickMenuItem(owner, id) {
  gdbus('--dest', owner.name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.Event', '--', id, 'clicked', '<"">', '0');
}

// Clicks the entry whose label is `label`, as a user choosing it in the tray menu.
export function clickTrayItem(label) {
  const owner = menuOwner();
  if (!owner) throw new Error('the tray menu is not on the session bus');
  const item = menuItems(owner.layout).find(([, text]) => text === label);
  if (!item) throw new Error(`no tray entry "${label}"`);
  clickMenuItem(owner, item[0]);
}
