import { describe, expect, it } from 'vitest';
import { formatBytes, formatSpeed } from './sizes';

describe('formatBytes', () => {
  it.each([
    [0, '0 KB'],
    [40, '0 KB'],
    [50, '0,1 KB'],
    [400, '0,4 KB'],
    [1500, '1,5 KB'],
    [999_949, '999,9 KB'],
    [999_950, '1.000 KB'],
    [999_999, '1.000 KB'],
    [1_000_000, '1 MB'],
    [1_250_000, '1,3 MB'],
    [999_999_999, '1.000 MB'],
    [1_000_000_000, '1 GB'],
    [1_500_000_000, '1,5 GB'],
    [1_234_567_890_123, '1.234,6 GB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatSpeed', () => {
  it.each([
    [0, '0 KB/s'],
    [2_500_000, '2,5 MB/s'],
    [1_500_000_000, '1,5 GB/s'],
  ])('%s bytes per second read %s', (rate, text) => {
    expect(formatSpeed(rate)).toBe(text);
  });
});
