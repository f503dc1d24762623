// Dates and times in the user's language.

import type { Locale } from '../stores';

type DateInput = Date | string | number;

function toDate(value: DateInput): Date | null {
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function formatDateTime(locale: Locale, value: DateInput): string {
  const date = toDate(value);
  return date ? new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date) : '';
}

export function formatTime(locale: Locale, value: DateInput): string {
  const date = toDate(value);
  return date ? new Intl.DateTimeFormat(locale, { timeStyle: 'medium' }).format(date) : '';
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

// Months and years count calendar months, so "one month ago" means the same day of an earlier
// month has passed, not 30 days.
export function relativeTime(value: DateInput, locale: Locale, justNow: string, now: DateInput = Date.now()): string {
  const then = toDate(value);
  const current = toDate(now);
  if (!then || !current) return '';
  const elapsed = current.getTime() - then.getTime();
  if (elapsed < MINUTE) return justNow;

  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'always' });
  if (elapsed < HOUR) return format.format(-Math.floor(elapsed / MINUTE), 'minute');
  if (elapsed < DAY) return format.format(-Math.floor(elapsed / HOUR), 'hour');

  let months = (current.getFullYear() - then.getFullYear()) * 12 + (current.getMonth() - then.getMonth());
  if (current.getDate() < then.getDate()) months -= 1;
  if (months >= 12) return format.format(-Math.floor(months / 12), 'year');
  if (months >= 1) return format.format(-months, 'month');
  if (elapsed < WEEK) return format.format(-Math.floor(elapsed / DAY), 'day');
  return format.format(-Math.floor(elapsed / WEEK), 'week');
}
