// The program's native file pickers (GTK file choosers in the program's own process), answered
// with the keyboard as a user would. The picker gets the keyboard focus first: without a window
// manager the program's main window keeps it otherwise.
import { findWindows, x } from './xcapture.js';
import { sleep, waitUntil } from './harness.js';

async function focusPicker(pid, title) {
  let windows = [];
  await waitUntil(() => (windows = findWindows(pid, title)).length > 0, 20000, `the file picker "${title}"`);
  // The chooser fills its lists once it is shown; keys sent before that may land nowhere.
  await sleep(800);
  x('xdotool', 'windowfocus', '--sync', windows[0]);
  await sleep(300);
}

async function confirm(pid, title) {
  // Inline completion of the typed path may still be on its way. A folder's location may take a
  // second Return: the first can go into the folder, the next chooses it.
  await sleep(500);
  for (let attempt = 0; attempt < 3 && findWindows(pid, title).length > 0; attempt++) {
    x('xdotool', 'key', 'Return');
    await sleep(1500);
  }
  await waitUntil(() => findWindows(pid, title).length === 0, 5000, `the file picker "${title}" to close`);
}

// Chooses `location` (an absolute path) in the open or folder picker titled `title`. A fresh home
// opens the picker on its recent files, where a typed location is not taken: Alt+Home goes to the
// home folder first, then Ctrl+L opens the location field. A folder is typed with a final slash, so
// that the field does not complete the path into a sub-folder.
export async function chooseInOpenPicker(pid, title, location) {
  await focusPicker(pid, title);
  x('xdotool', 'key', 'alt+Home');
  await sleep(300);
  x('xdotool', 'key', 'ctrl+l');
  await sleep(300);
  x('xdotool', 'type', '--delay', '15', location);
  await confirm(pid, title);
}

// Answers the save picker titled `title` with `file` (an absolute path), typed over the proposed name.
export async function chooseInSavePicker(pid, title, file) {
  await focusPicker(pid, title);
  x('xdotool', 'key', 'ctrl+a');
  x('xdotool', 'type', '--delay', '15', file);
  await confirm(pid, title);
}

// Answers the page's next folder choice with `folder`. GTK's own chooser cannot be driven
// reliably under Xvfb (its location entry keeps completing a folder's name with a slash, which
// opens the folder instead of choosing it), so only the chooser's answer is stood in for: the
// page's request to the dialog plugin is answered here, and everything after it is the real flow.
export async function answerNextFolderChoice(driver, folder) {
  await driver.executeScript(
    `
    const folder = arguments[0];
    const fetchOriginal = window.fetch;
    window.fetch = function (url, init) {
      if (String(url) === 'ipc://localhost/' + encodeURIComponent('plugin:dialog|open')) {
        window.fetch = fetchOriginal;
        window.__folderChoiceAsked = JSON.parse(init.body);
        return Promise.resolve(new Response(JSON.stringify([folder]), { status: 200 }));
      }
      return fetchOriginal.apply(this, arguments);
    };`,
    folder,
  );
}
