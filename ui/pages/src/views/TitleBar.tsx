// The frameless main window's only caption: brand, main tabs, offline marker, profile button
// and the window buttons. The bar, the brand and the spacer are the host's drag region.
import { useEffect, useId, useState } from 'preact/hooks';
import { HexMark } from '../design/HexMark';
import { Icon } from '../design/Icon';
import type { IconName } from '../design/icons';
import {
  closeWindow,
  insideHost,
  isWindowMaximized,
  minimizeWindow,
  onWindowResized,
  toggleMaximizeWindow,
} from '../host';
import { formatNumber } from '../format/numbers';
import { initialOf } from '../format/texts';
import { useStore } from '../store/context';
import type { Route, RouteName } from '../store/types';
import './TitleBar.css';

interface Tab {
  label: string;
  icon: IconName;
  route: Route;
  activeOn: RouteName[];
}

const tabs: Tab[] = [
  { label: 'Shop', icon: 'store', route: { name: 'shop' }, activeOn: ['shop', 'shop-game'] },
  { label: 'Bibliothek', icon: 'library', route: { name: 'library' }, activeOn: ['library'] },
  { label: 'Erfolge', icon: 'trophy', route: { name: 'achievements' }, activeOn: ['achievements'] },
  { label: 'Downloads', icon: 'download', route: { name: 'downloads' }, activeOn: ['downloads'] },
];

const serverOfflineHint = 'Keine Verbindung zum Tolvara-Server. Spielzeit wird gesendet, sobald du wieder online bist.';
const catalogOfflineHint = 'Der Shop konnte nicht aktualisiert werden. Du siehst den zuletzt geladenen Stand.';

/** Attribute by which the host knows the elements that move the window. */
const drag = { 'data-forge-drag-region': '' };

export function TitleBar() {
  const store = useStore();
  const maximized = useMaximized();
  const signedIn = store.signedIn.value;
  const routeName = store.route.value.name;
  const username = store.account.value?.username || null;
  const downloadCount = store.activeDownloads.value.length;
  const serverOffline = store.serverOffline.value;
  const offline = serverOffline || store.catalogOffline.value;
  const offlineHint = serverOffline ? serverOfflineHint : catalogOfflineHint;
  const offlineHintId = useId();

  return (
    <header class="titlebar" {...drag}>
      <span class="brand" {...drag}>
        <HexMark size={26} />
        <span class="wordmark" {...drag}>
          Tolvara
        </span>
        <span class="forge" {...drag}>
          Forge
        </span>
      </span>
      {signedIn && (
        <nav class="tabs" aria-label="Hauptbereiche">
          {tabs.map((tab) => {
            const active = tab.activeOn.includes(routeName);
            return (
              <button
                key={tab.label}
                type="button"
                class={active ? 'tab active' : 'tab'}
                aria-current={active ? 'page' : undefined}
                onClick={() => store.navigate(tab.route)}
              >
                <Icon name={tab.icon} size={17} />
                {tab.label}
                {tab.route.name === 'downloads' && downloadCount > 0 && <span class="badge mono">{formatNumber(downloadCount)}</span>}
              </button>
            );
          })}
        </nav>
      )}
      <span class="spacer" {...drag} />
      {signedIn && (
        <span class="account-area">
          {offline && (
            // The hint shows as the pointer's tooltip, and to the keyboard, which can reach the
            // chip, beside it; screen readers read it as the chip's description.
            <span class="offline">
              <span class="chip sample" tabIndex={0} title={offlineHint} aria-describedby={offlineHintId}>
                Offline
              </span>
              <span id={offlineHintId} class="offline-hint" role="tooltip">
                {offlineHint}
              </span>
            </span>
          )}
          <button
            type="button"
            class={routeName === 'profile' ? 'profile active' : 'profile'}
            aria-current={routeName === 'profile' ? 'page' : undefined}
            onClick={() => store.navigate({ name: 'profile' })}
          >
            <span class="avatar" aria-hidden="true">
              {initialOf(username)}
            </span>
            <span class="profile-name">{username ?? 'Profil'}</span>
          </button>
        </span>
      )}
      {insideHost && (
        <span class="window-buttons">
          <button type="button" class="window-button" aria-label="Minimieren" onClick={() => void minimizeWindow()}>
            <Icon name="minimize" size={16} stroke={1.5} />
          </button>
          <button
            type="button"
            class="window-button"
            aria-label={maximized ? 'Verkleinern' : 'Maximieren'}
            onClick={() => void toggleMaximizeWindow()}
          >
            <Icon name={maximized ? 'restore' : 'maximize'} size={14} stroke={1.5} />
          </button>
          <button type="button" class="window-button close" aria-label="Schließen" onClick={() => void closeWindow()}>
            <Icon name="close" size={16} stroke={1.5} />
          </button>
        </span>
      )}
    </header>
  );
}

/** The window's maximised state: read at mount and again after every resize. */
function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!insideHost) return;
    let gone = false;
    let stop: (() => void) | null = null;
    const read = () => void isWindowMaximized().then((value) => !gone && setMaximized(value));
    read();
    void onWindowResized(read).then((unsubscribe) => (gone ? unsubscribe() : (stop = unsubscribe)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return maximized;
}
