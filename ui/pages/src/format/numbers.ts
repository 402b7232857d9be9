// German number texts, written by hand so that every webview shows the same digits: at most one
// decimal, ties away from zero, no trailing zero, a decimal comma and a point between groups of
// three integer digits.

/**
 * The shortest decimal text that reads back as the same double, always without exponent
 * ("1e-7" becomes "0.0000001", "1e+21" becomes "1000000000000000000000"). Finite values only.
 */
export function plainDecimal(value: number): string {
  const text = String(value);
  const exponentAt = text.indexOf('e');
  if (exponentAt < 0) return text;
  const negative = text.startsWith('-');
  const mantissa = text.slice(negative ? 1 : 0, exponentAt);
  const exponent = Number(text.slice(exponentAt + 1));
  const [whole, fraction = ''] = mantissa.split('.');
  const digits = whole + fraction;
  // Position of the decimal point, counted from the left end of `digits`.
  const point = whole.length + exponent;
  let plain: string;
  if (point <= 0) plain = `0.${'0'.repeat(-point)}${digits}`;
  else if (point >= digits.length) plain = digits + '0'.repeat(point - digits.length);
  else plain = `${digits.slice(0, point)}.${digits.slice(point)}`;
  return negative ? `-${plain}` : plain;
}

/**
 * `value` rounded to tenths, half away from zero, as a whole number of tenths. The rounding works
 * on the value's shortest decimal text, so 1.15 and 0.15 count as the ties they are written as.
 */
function roundedTenths(value: number): bigint {
  const text = plainDecimal(Math.abs(value));
  const [whole, fraction = ''] = text.split('.');
  const digits = BigInt(whole + fraction);
  let tenths: bigint;
  if (fraction.length <= 1) {
    tenths = digits * 10n ** BigInt(1 - fraction.length);
  } else {
    const divisor = 10n ** BigInt(fraction.length - 1);
    tenths = digits / divisor;
    if ((digits % divisor) * 2n >= divisor) tenths += 1n;
  }
  return value < 0 ? -tenths : tenths;
}

function groupThousands(digits: string): string {
  if (digits.length < 4) return digits;
  const groups: string[] = [];
  for (let end = digits.length; end > 0; end -= 3) groups.unshift(digits.slice(Math.max(0, end - 3), end));
  return groups.join('.');
}

/** 1.5 → "1,5", 2 → "2", 0.04 → "0", 1234.56 → "1.234,6". */
export function formatNumber(value: number): string {
  if (Number.isNaN(value)) return 'NaN';
  if (!Number.isFinite(value)) return value < 0 ? '-∞' : '∞';
  const tenths = roundedTenths(value);
  const magnitude = tenths < 0n ? -tenths : tenths;
  const whole = groupThousands((magnitude / 10n).toString());
  const decimal = magnitude % 10n;
  // A value that rounds to zero reads "0", never "-0".
  const sign = tenths < 0n ? '-' : '';
  return decimal === 0n ? `${sign}${whole}` : `${sign}${whole},${decimal}`;
}

/** A count of a total, as the progress lines show it: 1500 of 2000 → "1.500 von 2.000". */
export function formatCountOf(count: number, total: number): string {
  return `${formatNumber(count)} von ${formatNumber(total)}`;
}

/** `part` of `whole` in whole per cent (halves up, not capped at 100); 0 when `whole` is 0 or less. */
export function percentOf(part: number, whole: number): number {
  if (!(whole > 0)) return 0;
  // part × 100 ÷ whole is one rounding step for whole-number inputs, so a true half stays a half.
  return Math.round((part * 100) / whole) + 0;
}
