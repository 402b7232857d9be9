import { render } from 'preact';
import { UpdateView } from './UpdateView';
import { nextFrame, settled, showWindow } from './host';
import './design/base.css';
import './update.css';

// The update window is created hidden; the page shows it once it has drawn with its fonts.
async function boot() {
  const root = document.getElementById('app');
  if (!root) throw new Error('#app fehlt in update.html');
  render(<UpdateView />, root);
  await settled();
  await nextFrame();
  await showWindow();
}

void boot();
