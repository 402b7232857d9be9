import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ComponentChildren } from 'preact';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { StoreContext } from '../store/context';
import { catalogGame, installation, libraryEntry } from '../store/fixtures';
import type { CatalogGame, Installation, LibraryEntry, RunningGameInfo } from '../store/types';
import { LibraryView, matchingGames } from './LibraryView';
import { renderWithStore, startStore, withoutAchievementTiles } from './test-support';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// The catalog's order is not the library's (Sternfall, Moorlicht, Glutstern): the view walks the library.
const games = [
  catalogGame('glutstern', { name: 'Glutstern' }),
  catalogGame('soon', { name: 'Bald', status: 'coming-soon' }),
  catalogGame('moorlicht', { name: 'Moorlicht', version: '' }),
  catalogGame('sternfall', { name: 'Sternfall' }),
];
const inLibraryOrder = ['sternfall', 'moorlicht', 'glutstern'].map((id) => games.find((game) => game.id === id)!);

interface Setup {
  gameId?: string;
  library?: LibraryEntry[];
  installs?: Installation[];
  running?: RunningGameInfo | null;
  catalog?: CatalogGame[];
}

async function library(setup: Setup = {}) {
  const { host, store } = await startStore({
    catalog: setup.catalog ?? games,
    library: setup.library ?? [libraryEntry('sternfall'), libraryEntry('moorlicht'), libraryEntry('glutstern')],
    installs: setup.installs ?? [],
    running: setup.running ?? null,
  });
  const view = renderWithStore(store, <LibraryView gameId={setup.gameId} />);
  // AppShell keeps the library view for every chosen game and hands it the new id.
  const rerenderView = (next: ComponentChildren) => view.rerender(<StoreContext.Provider value={store}>{next}</StoreContext.Provider>);
  return { host, store, rerenderView, ...view };
}

function listed(container: Element): string[] {
  return Array.from(container.querySelectorAll('.library-item-name')).map((name) => name.textContent!);
}

function search(text: string) {
  fireEvent.input(screen.getByRole('textbox', { name: 'Bibliothek durchsuchen' }), { target: { value: text } });
}

function statusOf(container: Element, name: string): Element {
  const item = Array.from(container.querySelectorAll('.library-item')).find(
    (each) => each.querySelector('.library-item-name')!.textContent === name,
  )!;
  return item.querySelector('.library-item-status')!;
}

describe('library search', () => {
  it.each([
    ['', ['Sternfall', 'Moorlicht', 'Glutstern']],
    ['   ', ['Sternfall', 'Moorlicht', 'Glutstern']],
    ['STERN', ['Sternfall', 'Glutstern']],
    ['  licht ', ['Moorlicht']],
    ['fall', ['Sternfall']],
    ['zzz', []],
  ])('"%s" keeps %j in library order', (text, names) => {
    expect(matchingGames(inLibraryOrder, text).map((game) => game.name)).toEqual(names);
  });
});

describe('LibraryView', () => {
  it('shows the empty state, also when every entry is missing from the catalog', async () => {
    for (const entries of [[], [libraryEntry('gone'), libraryEntry('lost')]]) {
      const { store } = await library({ library: entries });
      expect(screen.getByRole('heading', { name: 'Deine Bibliothek ist noch leer' })).toBeTruthy();
      expect(screen.getByText('Hol dir dein erstes Spiel im Shop. Alles ist kostenlos.')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Zum Shop' }));
      expect(store.route.value).toEqual({ name: 'shop' });
      cleanup();
    }
  });

  it('writes counts of a thousand or more as German numbers', async () => {
    // (A library of a thousand games would be as slow to list as a thousand tiles; its count
    // goes through the same number format.)
    const { view, support: fresh } = await withoutAchievementTiles(() => import('./LibraryView'));
    const View = view.LibraryView;

    const achievements = Array.from({ length: 1200 }, (_, i) => ({ id: `e${i}`, name: `E${i}`, description: '' }));
    const unlocked = Object.fromEntries(achievements.slice(0, 1000).map((a) => [a.id, '2024-03-01T10:00:00Z']));
    const { store } = await fresh.startStore({
      catalog: [catalogGame('big', { name: 'Groß', achievements })],
      library: [libraryEntry('big', { unlocked })],
    });
    const { container } = fresh.renderWithStore(store, <View />);
    const erfolge = Array.from(container.querySelectorAll('.library-stat')).find((s) => s.textContent!.startsWith('Erfolge'))!;
    expect(erfolge.querySelector('.library-stat-value')!.textContent).toBe('1.000 von 1.200');
  });

  it('searches as typed and counts every owned game whatever the search', async () => {
    const { container } = await library({
      library: [libraryEntry('sternfall'), libraryEntry('gone'), libraryEntry('moorlicht'), libraryEntry('glutstern')],
    });
    const field = screen.getByRole('textbox', { name: 'Bibliothek durchsuchen' }) as HTMLInputElement;
    expect(field.placeholder).toBe('Bibliothek durchsuchen');
    expect(screen.getByText('Alle Spiele · 3')).toBeTruthy();

    search('stern');
    expect(listed(container)).toEqual(['Sternfall', 'Glutstern']);
    expect(screen.getByText('Alle Spiele · 3')).toBeTruthy();

    search('  ');
    expect(listed(container)).toEqual(['Sternfall', 'Moorlicht', 'Glutstern']);
    expect(container.querySelector('.library-no-match')).toBeNull();

    search('  zzz ');
    expect(listed(container)).toEqual([]);
    expect(container.querySelector('.library-no-match')!.textContent).toBe('Kein Spiel passt zu „  zzz “.');
    expect(screen.getByText('Alle Spiele · 3')).toBeTruthy();
  });

  it('shows the routed game, or the first owned game marked when the id is unknown', async () => {
    const { container, rerenderView } = await library({ gameId: 'glutstern' });
    const active = () => Array.from(container.querySelectorAll('.library-item.active')).map((item) => item.textContent);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Glutstern');
    expect(active()).toEqual(['GlutsternNicht installiert']);

    for (const gameId of ['soon', 'nope', undefined]) {
      rerenderView(<LibraryView gameId={gameId} />);
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sternfall');
      expect(active()).toEqual(['SternfallNicht installiert']);
      expect(container.querySelector('.library-item.active')!.getAttribute('aria-current')).toBe('true');
    }
  });

  it('keeps its search text when another game is chosen', async () => {
    const { store, container, rerenderView } = await library();
    search('stern');
    fireEvent.click(screen.getByRole('button', { name: 'Glutstern' }));
    expect(store.route.value).toEqual({ name: 'library', gameId: 'glutstern' });
    rerenderView(<LibraryView gameId="glutstern" />);
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('stern');
    expect(listed(container)).toEqual(['Sternfall', 'Glutstern']);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Glutstern');
  });

  it('marks the status of a running game live and of a game neither installed nor queued dim', async () => {
    vi.useFakeTimers();
    const { store, container } = await library({
      installs: [installation('sternfall'), installation('glutstern')],
      running: { gameId: 'sternfall', startedAt: '', elapsedSeconds: 5 },
      catalog: [...games, catalogGame('queued', { name: 'Wartend' })],
      library: ['sternfall', 'moorlicht', 'glutstern', 'queued'].map((id) => libraryEntry(id)),
    });
    store.install('moorlicht');
    store.install('queued');
    await Promise.resolve();
    const rows = ['Sternfall', 'Moorlicht', 'Glutstern', 'Wartend'].map((name) => {
      const status = statusOf(container, name);
      return [name, status.textContent, status.className];
    });
    expect(rows).toEqual([
      ['Sternfall', 'Läuft', 'library-item-status live'],
      ['Moorlicht', 'Lädt 0 %', 'library-item-status'],
      ['Glutstern', 'Installiert', 'library-item-status'],
      ['Wartend', 'Wartet', 'library-item-status'],
    ]);
    store.cancel('queued');
    await Promise.resolve();
    expect(statusOf(container, 'Wartend').className).toBe('library-item-status dim');
  });

  it('disables "Deinstallieren" only for the running game and uninstalls at once on a click', async () => {
    vi.useFakeTimers();
    const { host, store, container, rerenderView } = await library({
      gameId: 'sternfall',
      installs: [installation('sternfall'), installation('glutstern')],
      running: { gameId: 'sternfall', startedAt: '', elapsedSeconds: 5 },
    });
    const uninstall = () => screen.queryByRole('button', { name: 'Deinstallieren' }) as HTMLButtonElement | null;
    expect(uninstall()!.disabled).toBe(true);

    rerenderView(<LibraryView gameId="moorlicht" />);
    expect(uninstall()).toBeNull();

    rerenderView(<LibraryView gameId="glutstern" />);
    expect(uninstall()!.disabled).toBe(false);
    // A refusal leaves the installation and the view as they were; the store tells why.
    host.refuse('uninstall_game', 'Dateifehler: belegt');
    fireEvent.click(uninstall()!);
    await host.settle();
    expect(store.notice.value).toEqual({ text: 'Dateifehler: belegt', kind: 'error' });
    expect(uninstall()!.disabled).toBe(false);
    expect(statusOf(container, 'Glutstern').textContent).toBe('Installiert');

    host.respond('uninstall_game', null);
    fireEvent.click(uninstall()!);
    expect(host.calls.filter((call) => call.command === 'uninstall_game').map((call) => call.args)).toEqual([
      { gameId: 'glutstern' },
      { gameId: 'glutstern' },
    ]);
    await host.settle();
    expect(uninstall()).toBeNull();
    expect(container.querySelector('.library-manage')!.textContent).not.toContain('Läuft mit');
  });

  it('fills "Verwalten" from the installation, the catalog and the entry', async () => {
    const rows = async (gameId: string) => {
      const { container } = await library({
        gameId,
        installs: [installation('sternfall', { version: '0.9.0', runtime: '3.2.3' })],
        library: [libraryEntry('sternfall', { addedAt: '2024-03-05T10:00:00Z' }), libraryEntry('moorlicht', { addedAt: '' })],
      });
      const result = Array.from(container.querySelectorAll('.library-manage dl > div')).map((row) => [
        row.querySelector('dt')!.textContent,
        row.querySelector('dd')!.textContent,
      ]);
      cleanup();
      return result;
    };
    expect(await rows('sternfall')).toEqual([
      ['Installiert', '0.9.0'],
      ['Neueste Version', '1.0.0'],
      ['Läuft mit', 'Godot 3.2.3'],
      ['In der Bibliothek seit', '5. März 2024'],
    ]);
    expect(await rows('moorlicht')).toEqual([
      ['Installiert', '–'],
      ['Neueste Version', '–'],
      ['In der Bibliothek seit', '–'],
    ]);
  });

  it('shows play statistics and the achievements, unlocked first', async () => {
    const game = catalogGame('sternfall', {
      name: 'Sternfall',
      achievements: [
        { id: 'a', name: 'Anfang', description: 'Starte das Spiel' },
        { id: 'b', name: 'Mitte', description: 'Halb durch' },
        { id: 'c', name: 'Ende', description: 'Geschafft' },
        { id: 'd', name: 'Leer', description: 'Nie' },
      ],
    });
    const entry = libraryEntry('sternfall', {
      playtimeMinutes: 90,
      lastPlayedAt: null,
      unlocked: { c: '2024-03-05T10:00:00Z', a: '2024-02-01T10:00:00Z', d: '', x: '2024-01-01T00:00:00Z' },
    });
    const { store, container } = await library({ catalog: [game], library: [entry] });
    const stats = Array.from(container.querySelectorAll('.library-stat')).map((stat) => [
      stat.querySelector('.library-stat-label')!.textContent,
      stat.querySelector('.library-stat-value')!.textContent,
    ]);
    expect(stats).toEqual([
      ['Spielzeit', '1,5 Std.'],
      ['Zuletzt gespielt', 'Noch nie'],
      ['Erfolge', '2 von 4'],
    ]);
    expect(container.querySelector('.library-stat.wide [role=progressbar] > div')!.getAttribute('style')).toContain('width: 50%');

    const tiles = Array.from(container.querySelectorAll('.library-tiles .achievement-tile')).map((tile) => [
      tile.querySelector('.achievement-name')!.textContent,
      tile.querySelector('.achievement-date')?.textContent ?? null,
      tile.classList.contains('locked'),
    ]);
    expect(tiles).toEqual([
      ['Anfang', '1. Februar 2024', false],
      ['Ende', '5. März 2024', false],
      ['Mitte', null, true],
      ['Leer', null, true],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Alle ansehen' }));
    expect(store.route.value).toEqual({ name: 'achievements' });
  });

  it('says where achievements will appear for a game without any', async () => {
    const { container } = await library({ gameId: 'moorlicht' });
    expect(screen.getByRole('heading', { name: 'Erfolge' })).toBeTruthy();
    expect(screen.getByText('Die Erfolge aus Moorlicht erscheinen hier, sobald das Spiel sie an den Launcher meldet.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Alle ansehen' })).toBeNull();
    expect(Array.from(container.querySelectorAll('.library-stat-label')).map((label) => label.textContent)).toEqual([
      'Spielzeit',
      'Zuletzt gespielt',
    ]);
  });
});
