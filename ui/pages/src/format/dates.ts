// German dates and "last played" texts in the machine's local time zone.
import { formatNumber } from './numbers';

const MONTHS = [
  'Januar',
  'Februar',
  'März',
  'April',
  'Mai',
  'Juni',
  'Juli',
  'August',
  'September',
  'Oktober',
  'November',
  'Dezember',
];

const TIME_TEXT =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(?:([Zz])|([+-])(\d{2}):?(\d{2}))?)?$/;

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 && leap ? 29 : MONTH_DAYS[month - 1];
}

/**
 * Reads a time text as a point in time (ms since the epoch), or null when it is no date:
 * a date alone is midnight UTC of that day; a date with time and "Z" or an offset is that
 * instant; a date with time and no zone is that wall-clock time in the local zone.
 */
function parseTime(text: string): number | null {
  const m = TIME_TEXT.exec(text.trim());
  if (!m) return null;
  const [, y, mo, d, h, mi, s, frac, z, offSign, offH, offM] = m;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  const hour = h === undefined ? 0 : Number(h);
  const minute = mi === undefined ? 0 : Number(mi);
  const second = s === undefined ? 0 : Number(s);
  const millis = frac === undefined ? 0 : Math.floor(Number(`0.${frac}`) * 1000);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;

  const date = new Date(0);
  if (h === undefined || z !== undefined || offSign !== undefined) {
    date.setUTCFullYear(year, month - 1, day);
    date.setUTCHours(hour, minute, second, millis);
    let time = date.getTime();
    if (offSign !== undefined) {
      const hours = Number(offH);
      const minutes = Number(offM);
      if (hours > 23 || minutes > 59) return null;
      time -= (offSign === '-' ? -1 : 1) * (hours * 60 + minutes) * 60_000;
    }
    return time;
  }
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, second, millis);
  return date.getTime();
}

function localDate(text: string): Date | null {
  const time = parseTime(text);
  return time === null ? null : new Date(time);
}

/** "5. März 2024"; a text that is no date is returned as it is. */
export function formatDate(text: string): string {
  const date = localDate(text);
  if (!date) return text;
  return `${date.getDate()}. ${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
}

/** "März 2024"; a text that is no date is returned as it is. */
export function formatMonthYear(text: string): string {
  const date = localDate(text);
  if (!date) return text;
  return `${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
}

/**
 * How long ago a game was last played: "Gerade eben", "vor 5 Minuten", "vor 1 Stunde",
 * "Gestern", "Vorgestern", "Vor 3 Tagen", then the date. Each step rounds the step before it.
 */
export function formatLastPlayed(text: string | null, now: number = Date.now()): string {
  if (text === null || text === '') return 'Noch nie';
  const time = parseTime(text);
  if (time === null) return text;
  const minutes = Math.round((now - time) / 60_000);
  if (minutes < 2) return 'Gerade eben';
  if (minutes < 60) return `vor ${formatNumber(minutes)} Minuten`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? 'vor 1 Stunde' : `vor ${formatNumber(hours)} Stunden`;
  const days = Math.round(hours / 24);
  if (days < 7) {
    if (days === 1) return 'Gestern';
    if (days === 2) return 'Vorgestern';
    return `Vor ${formatNumber(days)} Tagen`;
  }
  return formatDate(text);
}
