import { describe, expect, it } from 'vitest';
import { formatDuration, formatPlaytime } from './durations';

describe('formatPlaytime', () => {
  it.each([
    [0, '0 Min.'],
    [0.4, '0 Min.'],
    [0.99, '0 Min.'],
    [-5, '0 Min.'],
    [1, '1 Min.'],
    [1.5, '2 Min.'],
    [59.4, '59 Min.'],
    [59.5, '60 Min.'],
    [59.6, '60 Min.'],
    [60, '1 Std.'],
    [61, '1 Std.'],
    [69, '1,2 Std.'],
    [75, '1,3 Std.'],
    [90, '1,5 Std.'],
    [120, '2 Std.'],
    [60 * 1234.5, '1.234,5 Std.'],
  ])('%s minutes read %s', (minutes, text) => {
    expect(formatPlaytime(minutes)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0:00'],
    [0.4, '0:00'],
    [-3, '0:00'],
    [-0.4, '0:00'],
    [NaN, '0:00'],
    [9, '0:09'],
    [247, '4:07'],
    [59.5, '1:00'],
    [3599, '59:59'],
    [3599.6, '1:00:00'],
    [3909, '1:05:09'],
    [36_000, '10:00:00'],
    [360_000, '100:00:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
