// The shared progress bar: a track with its filled bar, for a percentage that may run past 100.

export function ProgressBar({ percent, labelledBy, class: extra }: { percent: number; labelledBy?: string; class?: string }) {
  const shown = Math.max(0, Math.min(percent, 100));
  return (
    <div
      class={extra ? `progress ${extra}` : 'progress'}
      role="progressbar"
      aria-labelledby={labelledBy}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={shown}
    >
      <div class="progress-bar" style={{ width: `${shown}%` }} />
    </div>
  );
}
