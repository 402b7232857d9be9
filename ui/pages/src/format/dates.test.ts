import { afterEach, describe, expect, it } from 'vitest';
import { formatDate, formatLastPlayed, formatMonthYear } from './dates';

describe('formatDate and formatMonthYear (UTC)', () => {
  it.each([
    ['2024-03-05', '5. März 2024', 'März 2024'],
    ['2024-01-31T23:59:59Z', '31. Januar 2024', 'Januar 2024'],
    ['2024-02-29T12:00:00Z', '29. Februar 2024', 'Februar 2024'],
    ['2023-04-01T00:00:00Z', '1. April 2023', 'April 2023'],
    ['2023-05-10T08:00:00.123Z', '10. Mai 2023', 'Mai 2023'],
    ['2023-06-10T08:00:00.123456+00:00', '10. Juni 2023', 'Juni 2023'],
    ['2023-07-01T01:30:00+02:00', '30. Juni 2023', 'Juni 2023'],
    ['2023-07-31T22:30:00-02:00', '1. August 2023', 'August 2023'],
    ['2023-09-15T10:00:00Z', '15. September 2023', 'September 2023'],
    ['2023-10-15T10:00:00z', '15. Oktober 2023', 'Oktober 2023'],
    ['2023-11-15 10:00:00Z', '15. November 2023', 'November 2023'],
    ['2023-12-24T18:00:00Z', '24. Dezember 2023', 'Dezember 2023'],
    ['0099-12-24', '24. Dezember 99', 'Dezember 99'],
  ])('%s reads %s / %s', (text, date, monthYear) => {
    expect(formatDate(text)).toBe(date);
    expect(formatMonthYear(text)).toBe(monthYear);
  });

  it.each(['', 'gestern', '2024-02-30', '2024-13-01', '2024-03-05T25:00:00Z', 'March 5, 2024'])(
    'leaves the unreadable text %j as it is',
    (text) => {
      expect(formatDate(text)).toBe(text);
      expect(formatMonthYear(text)).toBe(text);
    },
  );
});

describe('formatDate west of UTC', () => {
  const saved = process.env.TZ;
  afterEach(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  it('shows a date alone on the previous day and an instant in local time', () => {
    process.env.TZ = 'America/New_York';
    // The clock must really have moved, else this test would pass in UTC for nothing.
    expect(new Date(Date.UTC(2024, 2, 5)).getTimezoneOffset()).toBe(300);

    expect(formatDate('2024-03-05')).toBe('4. März 2024');
    expect(formatMonthYear('2024-03-01')).toBe('Februar 2024');
    expect(formatDate('2024-03-05T12:00:00Z')).toBe('5. März 2024');
    expect(formatDate('2024-03-05T03:00:00Z')).toBe('4. März 2024');
    expect(formatDate('2024-01-01T02:00:00+00:00')).toBe('31. Dezember 2023');
    // Without a zone the time is read as local wall-clock time.
    expect(formatDate('2024-03-05T00:30:00')).toBe('5. März 2024');
  });
});

describe('formatLastPlayed', () => {
  const now = Date.UTC(2024, 2, 20, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const second = 1000;
  const minute = 60 * second;
  const hour = 60 * minute;
  const day = 24 * hour;

  it.each([
    ['null', null, 'Noch nie'],
    ['an empty text', '', 'Noch nie'],
    ['a time in the future', ago(-10 * minute), 'Gerade eben'],
    ['0 s', ago(0), 'Gerade eben'],
    ['80 s', ago(80 * second), 'Gerade eben'],
    ['89.999 s', ago(89_999), 'Gerade eben'],
    ['90 s', ago(90 * second), 'vor 2 Minuten'],
    ['5 min', ago(5 * minute), 'vor 5 Minuten'],
    ['59 min 29 s', ago(59 * minute + 29 * second), 'vor 59 Minuten'],
    ['59 min 30 s', ago(59 * minute + 30 * second), 'vor 1 Stunde'],
    ['89 min', ago(89 * minute), 'vor 1 Stunde'],
    ['90 min', ago(90 * minute), 'vor 2 Stunden'],
    ['5 h', ago(5 * hour), 'vor 5 Stunden'],
    ['1409 min', ago(1409 * minute), 'vor 23 Stunden'],
    ['1410 min', ago(1410 * minute), 'Gestern'],
    ['30 h', ago(30 * hour), 'Gestern'],
    ['35 h', ago(35 * hour), 'Gestern'],
    ['36 h', ago(36 * hour), 'Vorgestern'],
    ['40 h', ago(40 * hour), 'Vorgestern'],
    ['3 days', ago(3 * day), 'Vor 3 Tagen'],
    ['155 h', ago(155 * hour), 'Vor 6 Tagen'],
    ['156 h', ago(156 * hour), '14. März 2024'],
    ['8 days', ago(8 * day), '12. März 2024'],
    ['a date alone long ago', '2023-12-01', '1. Dezember 2023'],
    ['an unreadable text', 'bald', 'bald'],
  ])('%s reads %s', (_, time, text) => {
    expect(formatLastPlayed(time, now)).toBe(text);
  });

  it('uses the page clock when no present is given', () => {
    expect(formatLastPlayed(new Date(Date.now() - 5 * minute).toISOString())).toBe('vor 5 Minuten');
  });
});
