// The hidden way to the diagnostics console: ten quick clicks on the version, with a hint at the
// fifth. A pause of more than three seconds starts the count again.

const WINDOW_MS = 3000;
const HINT_AT = 5;
const OPEN_AT = 10;

export interface ClickState {
  count: number;
  at: number;
}

export function nextVersionClicks(state: ClickState, now: number): { state: ClickState; hint: number | null; open: boolean } {
  const count = state.count > 0 && now - state.at <= WINDOW_MS ? state.count + 1 : 1;
  if (count >= OPEN_AT) return { state: { count: 0, at: now }, hint: null, open: true };
  return { state: { count, at: now }, hint: count === HINT_AT ? OPEN_AT - count : null, open: false };
}
