// The main page's entry: one store for the whole page, the shell over it, and the start.
import { render } from 'preact';
import { insideHost, loadFonts, nextFrame, settled, showWindow } from './host';
import { bootMainPage } from './store/boot';
import { StoreContext } from './store/context';
import { pageHost } from './store/host-api';
import { LauncherStore } from './store/launcher-store';
import { AppShell } from './views/AppShell';
import './design/base.css';

const store = new LauncherStore(pageHost);

void bootMainPage({
  findElement: (id) => document.getElementById(id),
  insideHost,
  host: pageHost,
  mount: (root) =>
    render(
      <StoreContext.Provider value={store}>
        <AppShell />
      </StoreContext.Provider>,
      root,
    ),
  localStorage: () => window.localStorage,
  store,
  settle: settled,
  nextFrame,
  showWindow,
});
// The fonts load while the page waits for the core (asked after the start-up gate), not when the
// first view asks for them.
loadFonts();
