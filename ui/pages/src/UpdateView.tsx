import { useSignal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { HexMark } from './design/HexMark';
import { insideHost, listen } from './host';

export interface UpdateProgress {
  /** Share downloaded, 0 to 1, or null while the total size is unknown. */
  fraction: number | null;
  label: string;
}

// The update window's one view: logo and title, the progress bar and the core's progress text.
// Each "update-progress" event replaces both values; before the first one the bar travels.
export function UpdateView() {
  const progress = useSignal<UpdateProgress>({ fraction: null, label: '' });

  useEffect(() => {
    if (!insideHost) return;
    let stop: (() => void) | null = null;
    let gone = false;
    listen<UpdateProgress>('update-progress', ({ payload }) => {
      const fraction = typeof payload?.fraction === 'number' ? payload.fraction : null;
      progress.value = { fraction, label: typeof payload?.label === 'string' ? payload.label : '' };
    })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const { fraction, label } = progress.value;
  const known = fraction !== null;
  return (
    <div class="update">
      <div class="update-head">
        <HexMark size={28} />
        <h1 class="update-title">Tolvara wird aktualisiert …</h1>
      </div>
      <div
        class="update-track"
        role="progressbar"
        aria-label="Fortschritt des Updates"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={known ? Math.round(fraction * 100) : undefined}
      >
        <div class={known ? 'update-fill' : 'update-fill travelling'} style={known ? { width: `${fraction * 100}%` } : undefined} />
      </div>
      <p class="update-label" aria-live="polite">
        {label}
      </p>
    </div>
  );
}
