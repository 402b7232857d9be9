/** A share as a whole percentage, halves rounded up; 0 for a whole of 0 or less; not capped at 100. */
export function percentOf(part: number, whole: number): number {
  if (!(whole > 0)) return 0;
  return Math.round((part * 100) / whole);
}
