import { render } from 'preact';
import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { HexMark } from './HexMark';
import { insideHost, listen, nextFrame, settled, showWindow } from './host';
import './style.css';
import './update.css';

interface UpdateProgress {
  fraction: number | null;
  label: string;
}

const progress = signal<UpdateProgress>({ fraction: null, label: '' });

function UpdateView() {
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

async function boot() {
  const root = document.getElementById('app');
  if (!root) throw new Error('#app fehlt in update.html');
  render(<UpdateView />, root);
  await settled();
  await nextFrame();
  await showWindow();
}

void boot();
