// Until the catalog's first answer has come (a first start on a slow network), the views that
// show catalog games say that they load, and nothing they show is false: no "0 Spiele", no empty
// library, no game that has left the shop, no "Noch nichts gespielt.".
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { catalogGame, libraryEntry } from '../store/fixtures';
import { GamePage } from './GamePage';
import { LibraryView } from './LibraryView';
import { ProfileView } from './ProfileView';
import { ShopView } from './ShopView';
import { change, renderWithStore, startStore } from './test-support';

afterEach(cleanup);

const games = [catalogGame('a', { name: 'Asche' }), catalogGame('b', { name: 'Birke' })];
const library = [libraryEntry('a', { lastPlayedAt: '2024-03-04T10:00:00Z', playtimeMinutes: 30 })];

const views: [string, ComponentChildren, string, string, string][] = [
  ['the shop', <ShopView />, 'Shop wird geladen …', '0 Spiele', '2 Spiele'],
  ['a game page', <GamePage gameId="b" />, 'Shop wird geladen …', 'Dieses Spiel gibt es nicht mehr im Shop.', 'Birke'],
  ['the library', <LibraryView />, 'Spiele werden geladen …', 'Deine Bibliothek ist noch leer', 'Alle Spiele · 1'],
  ['the profile', <ProfileView />, 'Spiele werden geladen …', 'Noch nichts gespielt.', 'Asche'],
];

describe('views before the catalog has come', () => {
  it.each(views)('%s says that it loads, then shows the games', async (_what, view, loading, wrong, loaded) => {
    const { host, store } = await startStore({ library, catalogWaits: true });
    expect(store.ready.value).toBe(true);
    renderWithStore(store, view);
    expect(screen.getByRole('status').textContent).toBe(loading);
    expect(screen.queryByText(wrong, { exact: false })).toBeNull();

    await change(() => host.answer('get_catalog', { games, offline: false }));
    expect(screen.queryByText(loading)).toBeNull();
    expect(screen.getAllByText(loaded, { exact: false }).length).toBeGreaterThan(0);
  });

  it('the shop is busy while it loads; its status then tells the count, with the cards', async () => {
    const { host, store } = await startStore({ catalogWaits: true });
    const { container } = renderWithStore(store, <ShopView />);
    const section = container.querySelector('.shop-all')!;
    const status = screen.getByRole('status');
    expect(section.getAttribute('aria-busy')).toBe('true');
    expect(container.querySelector('.shop-grid')).toBeNull();

    await change(() => host.answer('get_catalog', { games, offline: false }));
    expect(section.getAttribute('aria-busy')).toBe('false');
    expect(screen.getByRole('status')).toBe(status);
    expect(status.textContent).toBe('2 Spiele');
    expect(container.querySelectorAll('.shop-card')).toHaveLength(2);
  });

  it('a first answer that fails leaves the empty shop with its count, and an empty library is empty at once', async () => {
    const { host, store } = await startStore({ catalogWaits: true });
    renderWithStore(store, <LibraryView />);
    expect(screen.getByText('Deine Bibliothek ist noch leer')).toBeTruthy();
    cleanup();

    renderWithStore(store, <ShopView />);
    await change(() => host.reject('get_catalog', 'Keine Verbindung zum Server. Prüf deine Internetverbindung.'));
    expect(screen.getByRole('status').textContent).toBe('0 Spiele');
    expect(screen.getByText('Mehr Spiele sind in Arbeit')).toBeTruthy();
    expect(store.notice.value?.text).toBe('Shop konnte nicht geladen werden: Keine Verbindung zum Server. Prüf deine Internetverbindung.');
  });
});
