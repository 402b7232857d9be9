import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { catalogGame, libraryEntry } from '../store/fixtures';
import type { Achievement } from '../store/types';
import { AchievementsView } from './AchievementsView';
import { change, renderWithStore, startStore, withoutAchievementTiles } from './test-support';

afterEach(cleanup);

const achievements = (...ids: string[]): Achievement[] => ids.map((id) => ({ id, name: `Erfolg ${id}`, description: `Tu ${id}` }));

// The catalog's order is not the library's (Ember, then Frost): the view walks the library.
const catalog = [
  catalogGame('frost', { name: 'Frost', achievements: achievements('x', 'y') }),
  catalogGame('plain', { name: 'Plain' }),
  catalogGame('ember', { name: 'Ember', achievements: achievements('a', 'b', 'c') }),
];

const library = [
  // Unlocks for an id the catalog does not list and an empty time count nowhere here.
  libraryEntry('ember', { unlocked: { c: '2024-03-05T10:00:00Z', ghost: '2024-03-01T10:00:00Z', b: '' } }),
  libraryEntry('gone', { unlocked: { a: '2024-03-01T10:00:00Z' } }),
  libraryEntry('plain'),
  libraryEntry('frost'),
];

function tileTexts(group: HTMLElement) {
  return Array.from(group.querySelectorAll('li')).map((tile) => ({
    name: tile.querySelector('.achievement-name')!.textContent,
    locked: tile.classList.contains('locked'),
    date: tile.querySelector('.achievement-date')?.textContent ?? null,
  }));
}

const groups = () => screen.queryAllByRole('region');

describe('AchievementsView', () => {
  it('counts only catalog achievements with a time, over one group per owned game with achievements', async () => {
    const { store } = await startStore({ catalog, library });
    const { container } = renderWithStore(store, <AchievementsView />);

    expect(screen.getByRole('heading', { level: 1, name: 'Erfolge' })).toBeTruthy();
    expect(screen.getByText('Alle Erfolge aus deinen Spielen, gespeichert in deinem Tolvara-Konto.')).toBeTruthy();
    // One of five: 20 %, drawn as a fifth of the ring from the top.
    expect(container.querySelector('.achievements-gauge-value')!.textContent).toBe('20 %');
    const [length, turn] = container.querySelector('.gauge-done')!.getAttribute('stroke-dasharray')!.split(' ').map(Number);
    expect(length / turn).toBeCloseTo(0.2, 10);
    expect(container.querySelector('.gauge-done')!.getAttribute('transform')).toBe('rotate(-90 32 32)');
    expect(container.querySelector('.achievements-count')!.textContent).toBe('1 von 5');

    expect(groups().map((group) => within(group).getByRole('heading').textContent)).toEqual(['Ember', 'Frost']);
    const [ember, frost] = groups();
    expect(within(ember).getByText('1 von 3')).toBeTruthy();
    expect(within(ember).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('33');
    expect(tileTexts(ember)).toEqual([
      { name: 'Erfolg c', locked: false, date: 'Freigeschaltet am 5. März 2024' },
      { name: 'Erfolg a', locked: true, date: null },
      { name: 'Erfolg b', locked: true, date: null },
    ]);
    expect(within(frost).getByText('0 von 2')).toBeTruthy();
  });

  it('filters the tiles, keeps every header and count, and starts at "Alle" when opened again', async () => {
    const { store } = await startStore({ catalog, library });
    const { container, unmount } = renderWithStore(store, <AchievementsView />);
    const tablist = screen.getByRole('tablist', { name: 'Filter' });
    const tabs = within(tablist).getAllByRole('tab');
    const chosen = () => tabs.map((tab) => [tab.textContent, tab.getAttribute('aria-selected'), tab.classList.contains('on')]);
    expect(chosen()).toEqual([
      ['Alle', 'true', true],
      ['Freigeschaltet', 'false', false],
      ['Noch offen', 'false', false],
    ]);

    fireEvent.click(screen.getByRole('tab', { name: 'Freigeschaltet' }));
    expect(chosen().map(([, selected]) => selected)).toEqual(['false', 'true', 'false']);
    let [ember, frost] = groups();
    expect(tileTexts(ember).map((tile) => tile.name)).toEqual(['Erfolg c']);
    expect(within(frost).getByText('Hier ist gerade nichts.')).toBeTruthy();
    expect(within(frost).getByText('0 von 2')).toBeTruthy();
    expect(container.querySelector('.achievements-count')!.textContent).toBe('1 von 5');

    fireEvent.click(screen.getByRole('tab', { name: 'Noch offen' }));
    [ember, frost] = groups();
    expect(tileTexts(ember).map((tile) => tile.name)).toEqual(['Erfolg a', 'Erfolg b']);
    expect(tileTexts(frost).map((tile) => tile.name)).toEqual(['Erfolg x', 'Erfolg y']);

    unmount();
    renderWithStore(store, <AchievementsView />);
    expect(screen.getByRole('tab', { name: 'Alle' }).getAttribute('aria-selected')).toBe('true');
  });

  it('follows library changes live', async () => {
    const { host, store } = await startStore({ catalog, library });
    const { container } = renderWithStore(store, <AchievementsView />);
    fireEvent.click(screen.getByRole('tab', { name: 'Noch offen' }));

    await change(() =>
      host.emit('library-changed', [
        libraryEntry('ember', { unlocked: { a: '2024-03-04T10:00:00Z', c: '2024-03-05T10:00:00Z' } }),
        libraryEntry('frost'),
      ]),
    );
    expect(container.querySelector('.achievements-count')!.textContent).toBe('2 von 5');
    expect(container.querySelector('.achievements-gauge-value')!.textContent).toBe('40 %');
    expect(tileTexts(groups()[0]).map((tile) => tile.name)).toEqual(['Erfolg b']);
  });

  it('writes counts of a thousand or more as German numbers', async () => {
    const { view, support: fresh } = await withoutAchievementTiles(() => import('./AchievementsView'));
    const View = view.AchievementsView;

    const many = achievements(...Array.from({ length: 1200 }, (_, i) => `e${i}`));
    const unlocked = Object.fromEntries(many.slice(0, 1000).map((a) => [a.id, '2024-03-01T10:00:00Z']));
    const { store } = await fresh.startStore({ catalog: [catalogGame('big', { name: 'Groß', achievements: many })], library: [libraryEntry('big', { unlocked })] });
    const { container } = fresh.renderWithStore(store, <View />);
    expect(container.querySelector('.achievements-count')!.textContent).toBe('1.000 von 1.200');
    expect(container.querySelector('.achievements-group-count')!.textContent).toBe('1.000 von 1.200');
  });

  it('without any game with achievements shows the hint with the way to the library, and 0 of 0', async () => {
    const { store } = await startStore({ catalog, library: [libraryEntry('plain'), libraryEntry('gone')] });
    const { container } = renderWithStore(store, <AchievementsView />);

    expect(groups()).toEqual([]);
    expect(screen.getByText('Sobald deine Spiele Erfolge an den Launcher melden, erscheinen sie hier.')).toBeTruthy();
    expect(container.querySelector('.achievements-gauge-value')!.textContent).toBe('0 %');
    expect(container.querySelector('.achievements-count')!.textContent).toBe('0 von 0');
    expect(screen.getAllByRole('tab')).toHaveLength(3);

    fireEvent.click(screen.getByRole('button', { name: 'Zur Bibliothek' }));
    expect(store.route.value).toEqual({ name: 'library', gameId: 'plain' });
  });
});
