// Sizes and transfer rates in decimal units (1 KB = 1000 bytes).
import { formatNumber } from './numbers';

/** The unit is chosen before rounding, so 999,999 bytes read "1.000 KB". */
export function formatBytes(bytes: number): string {
  if (bytes >= 1_000_000_000) return `${formatNumber(bytes / 1_000_000_000)} GB`;
  if (bytes >= 1_000_000) return `${formatNumber(bytes / 1_000_000)} MB`;
  return `${formatNumber(bytes / 1000)} KB`;
}

export function formatSpeed(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}
