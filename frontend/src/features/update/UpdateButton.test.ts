import { describe, expect, it } from 'vitest';
import { cardPosition, downloadPercent } from './UpdateButton';

describe('update button', () => {
  it.each([
    [{ downloaded: 996, total: 1000 }, 99],
    [{ downloaded: 2000, total: 1000 }, 100],
    [{ downloaded: 10, total: null }, null],
    [{ downloaded: 10, total: 0 }, null],
    [null, null],
  ])('%j downloaded shows %s percent', (progress, expected) => {
    expect(downloadPercent(progress)).toBe(expected);
  });

  it('keeps the card inside a narrow window and above the button', () => {
    expect(cardPosition({ left: 300, top: 500 }, { width: 400, height: 600 })).toEqual({ left: 400 - 324 - 12, bottom: 108 });
    expect(cardPosition({ left: 4, top: 500 }, { width: 1200, height: 600 })).toEqual({ left: 12, bottom: 108 });
  });
});
