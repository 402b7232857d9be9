import { render } from 'preact';
import { TitleBar } from './TitleBar';
import { insideHost, invoke, nextFrame, settled, showWindow } from './host';
import './design/base.css';
import './style.css';

function App() {
  return (
    <div class="shell">
      <TitleBar />
      <main class="welcome">
        <h1>Willkommen bei Tolvara Forge</h1>
        <p>Der Launcher ist bereit.</p>
      </main>
    </div>
  );
}

// The window is created hidden; the page shows it once it has started.
async function boot() {
  const root = document.getElementById('app');
  if (!root) throw new Error('#app fehlt in index.html');
  if (insideHost) await invoke('wait_for_startup');
  render(<App />, root);
  try {
    localStorage.removeItem('tolvara.launcher.v1');
  } catch {
    // No web storage: nothing to remove.
  }
  await settled();
  await nextFrame();
  await showWindow();
}

void boot();
