import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { catalogGame, installation, libraryEntry } from '../store/fixtures';
import type { CatalogGame } from '../store/types';
import { GamePage } from './GamePage';
import { renderWithStore, startStore } from './test-support';

afterEach(cleanup);

async function page(gameId: string, games: CatalogGame[], owned: string[] = [], installed: string[] = []) {
  const { host, store } = await startStore({
    catalog: games,
    library: owned.map((id) => libraryEntry(id)),
    installs: installed.map((id) => installation(id)),
  });
  const view = renderWithStore(store, <GamePage gameId={gameId} />);
  return { host, store, ...view };
}

function facts(container: Element): [string, string, boolean][] {
  return Array.from(container.querySelectorAll('.game-facts > div')).map((row) => {
    const value = row.querySelector('dd')!;
    return [row.querySelector('dt')!.textContent!, value.textContent!, value.classList.contains('mono')];
  });
}

const achievements = [
  { id: 'a1', name: 'Erster Schritt', description: '' },
  { id: 'a2', name: 'Zweiter Schritt', description: '' },
];

describe('GamePage', () => {
  it.each<[string, Partial<CatalogGame>, [string, string, boolean][]]>([
    [
      'everything known',
      { version: '1.2.0', sizeBytes: 1_500_000_000, achievements },
      [
        ['Version', '1.2.0', true],
        ['Größe', '1,5 GB', true],
        ['Erfolge', '2', false],
        ['Plattform', 'Linux', false],
      ],
    ],
    [
      'no achievements, no size, no version',
      { version: '', sizeBytes: 0, achievements: [] },
      [
        ['Erfolge', 'Folgen', false],
        ['Plattform', 'Linux', false],
      ],
    ],
    [
      'a thousand achievements and more',
      { version: '', sizeBytes: 0, achievements: Array.from({ length: 1200 }, (_, i) => ({ id: `e${i}`, name: `E${i}`, description: '' })) },
      [
        ['Erfolge', '1.200', false],
        ['Plattform', 'Linux', false],
      ],
    ],
  ])('lists the facts: %s', async (_, fields, expected) => {
    const { container } = await page('a', [catalogGame('a', fields)]);
    expect(facts(container)).toEqual(expected);
  });

  it('shows banner, tags, description and the price', async () => {
    const game = catalogGame('a', {
      name: 'Sternfall',
      tagline: 'Fang die Sterne',
      description: 'Lang und breit.',
      tags: ['Arcade', 'Koop'],
      status: 'coming-soon',
    });
    const { container } = await page('a', [game]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sternfall');
    expect(container.querySelector('.game-banner svg.cover-art')).not.toBeNull();
    expect(container.querySelector('.game-banner-text p')!.textContent).toBe('Fang die Sterne');
    expect(Array.from(container.querySelectorAll('.game-tags .chip')).map((chip) => chip.textContent)).toEqual(['Arcade', 'Koop']);
    expect(container.querySelector('.game-description')!.textContent).toBe('Lang und breit.');
    expect(container.querySelector('.game-price')!.textContent).toBe('Bald verfügbar');
  });

  it('shows release notes with what each has, and none without notes', async () => {
    const game = catalogGame('a', {
      releaseNotes: [
        { version: '1.1.0', date: '2024-03-05', title: 'Frühling', items: ['Neue Level', 'Weniger Fehler'] },
        { version: '1.0.0', date: '', title: null, items: ['Erste Fassung'] },
      ],
    });
    const { container } = await page('a', [game, catalogGame('b')]);
    expect(screen.getByRole('heading', { name: 'Was ist neu' })).toBeTruthy();
    const cards = Array.from(container.querySelectorAll('.note-card'));
    expect(cards.map((card) => card.querySelector('.note-version')!.textContent)).toEqual(['1.1.0', '1.0.0']);
    expect(cards[0].querySelector('.note-version')!.classList.contains('mono')).toBe(true);
    expect(cards[0].querySelector('.note-date')!.textContent).toBe('5. März 2024');
    expect(cards[0].querySelector('.note-title')!.textContent).toBe('Frühling');
    expect(Array.from(cards[0].querySelectorAll('li')).map((item) => item.textContent)).toEqual(['Neue Level', 'Weniger Fehler']);
    // Without date and title: the version and the items only.
    expect(cards[1].querySelector('.note-date')).toBeNull();
    expect(cards[1].querySelector('.note-title')).toBeNull();
    expect(cards[1].textContent).toBe('1.0.0Erste Fassung');
    cleanup();

    await page('b', [game, catalogGame('b')]);
    expect(screen.queryByText('Was ist neu')).toBeNull();
  });

  it('offers a game not in the library its action, and a claim turns it into the way to the library', async () => {
    const { host, container } = await page('a', [catalogGame('a')]);
    expect(container.querySelector('.game-side .action')!.textContent).toBe('Holen');
    const claim = screen.getByRole('button', { name: 'Holen' });
    claim.focus();
    fireEvent.click(claim);
    await host.answer('claim_game', [libraryEntry('a')]);
    expect(container.querySelector('.game-side .action')).toBeNull();
    // The way to the library takes the focus of the button it replaced.
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'In der Bibliothek' }));
  });

  it('offers an owned game only the way to the library', async () => {
    const { store, container } = await page('a', [catalogGame('a')], ['a'], ['a']);
    expect(container.querySelector('.game-side .action')).toBeNull();
    const toLibrary = screen.getByRole('button', { name: 'In der Bibliothek' });
    expect(toLibrary.classList.contains('btn-primary')).toBe(true);
    fireEvent.click(toLibrary);
    expect(store.route.value).toEqual({ name: 'library', gameId: 'a' });
  });

  it('goes back to the shop', async () => {
    const { store } = await page('a', [catalogGame('a')]);
    fireEvent.click(screen.getByRole('button', { name: 'Shop' }));
    expect(store.route.value).toEqual({ name: 'shop' });
  });

  it('turns into one line when its game is not or no longer in the catalog', async () => {
    const gone = await page('missing', [catalogGame('a')]);
    expect(screen.getByText('Dieses Spiel gibt es nicht mehr im Shop.')).toBeTruthy();
    expect(gone.container.querySelector('.game-banner')).toBeNull();
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['Shop']);
    cleanup();

    const { host, store, container } = await page('a', [catalogGame('a', { name: 'Weg' })]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Weg');
    host.respond('get_catalog', { games: [catalogGame('b')], offline: false });
    await store.refreshCatalog();
    expect(screen.getByText('Dieses Spiel gibt es nicht mehr im Shop.')).toBeTruthy();
    expect(container.querySelector('.game-banner')).toBeNull();
  });
});
