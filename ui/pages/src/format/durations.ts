// Play times and clock-style durations.
import { formatNumber } from './numbers';

/** Fractional minutes played: "0 Min.", "59 Min.", "1,5 Std.". */
export function formatPlaytime(minutes: number): string {
  if (!(minutes >= 1)) return '0 Min.';
  if (minutes < 60) return `${Math.round(minutes)} Min.`;
  return `${formatNumber(minutes / 60)} Std.`;
}

function twoDigits(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

/** Seconds as "m:ss" or, from one hour on, "h:mm:ss"; negative values read "0:00". */
export function formatDuration(seconds: number): string {
  const rounded = Math.round(seconds);
  const total = Number.isFinite(rounded) ? Math.max(0, rounded) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  return hours > 0
    ? `${hours}:${twoDigits(minutes)}:${twoDigits(rest)}`
    : `${minutes}:${twoDigits(rest)}`;
}
