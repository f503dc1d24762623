import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

// The program's log in a home made by freshHome().
export const logFileOf = (home) => path.join(home.env.XDG_STATE_HOME, 'com.orvane.desktop', 'logs', 'Quillmere.log');

// The longest time the program's main loop was held, from its log (it logs holds over 20 ms
// under automation), counting only lines after `skip` characters of the log.
export function longestHold(logFile, skip) {
  if (!existsSync(logFile)) return 0;
  const text = readFileSync(logFile, 'utf8').slice(skip);
  return Math.max(0, ...[...text.matchAll(/main loop held for (\d+) ms/g)].map((m) => Number(m[1])));
}
