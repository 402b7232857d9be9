import { describe, expect, it } from 'vitest';
import { formatCountOf, formatNumber, percentOf, plainDecimal } from './numbers';

describe('formatNumber', () => {
  it.each([
    [1.5, '1,5'],
    [2.0, '2'],
    [0.04, '0'],
    [0.05, '0,1'],
    [1234.56, '1.234,6'],
    [999.95, '1.000'],
    [123, '123'],
    [1234, '1.234'],
    [1234567.89, '1.234.567,9'],
    // Ties as written, also where the double lies just below the tie.
    [1.25, '1,3'],
    [0.15, '0,2'],
    [1.15, '1,2'],
    [2.675, '2,7'],
    [0.35, '0,4'],
    [1.05, '1,1'],
    [1.249, '1,2'],
    // Away from zero on the negative side; a value that rounds to zero has no sign.
    [-1.25, '-1,3'],
    [-1234.5, '-1.234,5'],
    [-0.04, '0'],
    [-0, '0'],
    [1e21, '1.000.000.000.000.000.000.000'],
    [1e-7, '0'],
    [NaN, 'NaN'],
    [Infinity, '∞'],
  ])('%s reads %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

describe('formatCountOf', () => {
  it('writes both numbers in the German form', () => {
    expect(formatCountOf(1500, 20000)).toBe('1.500 von 20.000');
    expect(formatCountOf(0, 0)).toBe('0 von 0');
  });
});

describe('plainDecimal', () => {
  it.each([
    [0.06428571428571433, '0.06428571428571433'],
    [1e-7, '0.0000001'],
    [1.5e-10, '0.00000000015'],
    [-2.5e-8, '-0.000000025'],
    [1e21, '1000000000000000000000'],
    [1.2345e22, '12345000000000000000000'],
    [42, '42'],
  ])('%s reads %s', (value, text) => {
    expect(plainDecimal(value)).toBe(text);
    expect(Number(plainDecimal(value))).toBe(value);
  });
});

describe('percentOf', () => {
  it.each([
    [5, 0, 0],
    [5, -1, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 8, 13],
    [29, 200, 15],
    [0, 100, 0],
    [150, 100, 150],
    [-1, 1000, 0],
  ])('(%s, %s) is %s', (part, whole, percent) => {
    expect(Object.is(percentOf(part, whole), percent)).toBe(true);
  });
});
