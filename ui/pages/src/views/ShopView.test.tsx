import { afterEach, describe, expect, it } from 'vitest';
import { options } from 'preact';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/preact';
import { catalogGame, installation, libraryEntry } from '../store/fixtures';
import type { CatalogGame } from '../store/types';
import { ShopView } from './ShopView';
import { renderWithStore, startStore } from './test-support';

afterEach(cleanup);

async function shop(games: CatalogGame[], owned: string[] = [], installed: string[] = []) {
  const { host, store } = await startStore({
    catalog: games,
    library: owned.map((id) => libraryEntry(id)),
    installs: installed.map((id) => installation(id)),
  });
  const view = renderWithStore(store, <ShopView />);
  return { host, store, ...view };
}

function hero(container: Element): HTMLElement | null {
  return container.querySelector('.shop-hero');
}

function cards(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>('.shop-card'));
}

describe('ShopView', () => {
  it('shows for an empty catalog no hero, the count 0 and only the placeholder card', async () => {
    const { container } = await shop([]);
    expect(hero(container)).toBeNull();
    expect(screen.getByRole('heading', { name: 'Alle Spiele' })).toBeTruthy();
    expect(screen.getByText('0 Spiele')).toBeTruthy();
    expect(cards(container)).toHaveLength(0);
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    const more = container.querySelector('.shop-grid')!.children;
    expect(more).toHaveLength(1);
    expect(more[0].textContent).toBe('Mehr Spiele sind in Arbeit');
  });

  it.each([
    [1, '1 Spiele'],
    [2, '2 Spiele'],
    [7, '7 Spiele'],
  ])('counts %i catalog games as "%s"', async (n, text) => {
    const games = Array.from({ length: n }, (_, i) => catalogGame(`g${i}`));
    const { container } = await shop(games);
    expect(screen.getByText(text)).toBeTruthy();
    expect(cards(container)).toHaveLength(n);
  });

  it('writes a count of a thousand or more as a German number', async () => {
    const { container } = await shop(Array.from({ length: 1500 }, (_, i) => catalogGame(`g${i}`)));
    expect(container.querySelector('.shop-count')!.textContent).toBe('1.500 Spiele');
  });

  it('makes the first available game the hero, else the first game', async () => {
    const soon = catalogGame('soon', { name: 'Bald', status: 'coming-soon' });
    const out = catalogGame('out', { name: 'Draußen', tags: ['Rätsel', 'Koop'], description: 'Ein Spiel.' });
    const first = await shop([soon, out]);
    const heroOne = hero(first.container)!;
    expect(within(heroOne).getByRole('heading', { level: 1 }).textContent).toBe('Draußen');
    expect(Array.from(heroOne.querySelectorAll('.chip')).map((chip) => chip.textContent)).toEqual([
      'Kostenlos',
      'Rätsel',
      'Koop',
    ]);
    expect(heroOne.querySelector('.chip')!.classList.contains('chip-accent')).toBe(true);
    expect(within(heroOne).getByText('Ein Spiel.')).toBeTruthy();
    cleanup();

    const allSoon = await shop([soon, catalogGame('later', { status: 'coming-soon' })]);
    const heroTwo = hero(allSoon.container)!;
    expect(within(heroTwo).getByRole('heading', { level: 1 }).textContent).toBe('Bald');
    expect(within(heroTwo).getByText('Kostenlos').classList.contains('chip-accent')).toBe(true);
    expect(heroTwo.querySelector('.action')!.textContent).toBe('Demnächst');
    expect(within(heroTwo).getAllByRole('button').map((button) => button.textContent)).toEqual(['Mehr erfahren']);
  });

  it('follows the catalog: a refresh that changes the order or a status moves the hero', async () => {
    const a = catalogGame('a', { name: 'Erstes' });
    const b = catalogGame('b', { name: 'Zweites' });
    const { host, store, container } = await shop([a, b]);
    expect(hero(container)!.querySelector('h1')!.textContent).toBe('Erstes');
    host.respond('get_catalog', { games: [{ ...a, status: 'coming-soon' }, b], offline: false });
    await store.refreshCatalog();
    expect(hero(container)!.querySelector('h1')!.textContent).toBe('Zweites');
  });

  it('shows a refresh that changes what a card shows', async () => {
    const { host, store, container } = await shop([catalogGame('a', { name: 'Alt' }), catalogGame('b', { tagline: 'Eins' })]);
    host.respond('get_catalog', {
      games: [catalogGame('a', { name: 'Neu', status: 'coming-soon' }), catalogGame('b', { tagline: 'Zwei' })],
      offline: false,
    });
    await store.refreshCatalog();
    const [a, b] = cards(container);
    expect(a.querySelector('.shop-card-name')!.textContent).toBe('Neu');
    expect(a.querySelector('.shop-flag')!.textContent).toBe('Demnächst');
    expect(a.querySelector('.shop-card-price')!.textContent).toBe('Bald verfügbar');
    expect(b.querySelector('.shop-card-tagline')!.textContent).toBe('Zwei');
  });

  it('flags cards and names their price', async () => {
    const games = [
      catalogGame('mine', { name: 'Meins', tagline: 'Schon da' }),
      catalogGame('soon', { name: 'Später', status: 'coming-soon' }),
      catalogGame('free', { name: 'Frei' }),
    ];
    const { container } = await shop(games, ['mine']);
    const rows = cards(container).map((card) => ({
      flag: card.querySelector('.shop-flag')?.textContent ?? null,
      name: card.querySelector('.shop-card-name')!.textContent,
      price: card.querySelector('.shop-card-price')!.textContent,
    }));
    expect(rows).toEqual([
      { flag: 'In der Bibliothek', name: 'Meins', price: 'Kostenlos' },
      { flag: 'Demnächst', name: 'Später', price: 'Bald verfügbar' },
      { flag: null, name: 'Frei', price: 'Kostenlos' },
    ]);
    expect(cards(container)[0].querySelector('.shop-flag.owned svg')).not.toBeNull();
    // Cards are buttons named by their game, each with a box for its cover (drawn once in view).
    expect(screen.getByRole('button', { name: 'Meins' }).classList.contains('shop-card')).toBe(true);
    expect(cards(container).every((card) => card.querySelector('.shop-card-cover > .cover-pending'))).toBe(true);
    // The placeholder card is no button.
    expect(container.querySelector('.shop-more')!.tagName).toBe('DIV');
  });

  it('opens a game page from a card and from "Mehr erfahren"', async () => {
    const { store } = await shop([catalogGame('a', { name: 'Erstes' }), catalogGame('b', { name: 'Zweites' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Zweites' }));
    expect(store.route.value).toEqual({ name: 'shop-game', gameId: 'b' });
    fireEvent.click(screen.getByRole('button', { name: 'Mehr erfahren' }));
    expect(store.route.value).toEqual({ name: 'shop-game', gameId: 'a' });
  });

  it('offers an owned hero game only the way to the library, whatever its installation', async () => {
    const { store, container } = await shop([catalogGame('a', { name: 'Erstes' })], ['a'], ['a']);
    const heroPanel = hero(container)!;
    const toLibrary = within(heroPanel).getByRole('button', { name: 'Zur Bibliothek' });
    expect(heroPanel.querySelector('.action')).toBeNull();
    expect(within(heroPanel).getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Zur Bibliothek',
      'Mehr erfahren',
    ]);
    // The chevron stands after the text.
    expect(toLibrary.lastElementChild!.tagName.toLowerCase()).toBe('svg');
    fireEvent.click(toLibrary);
    expect(store.route.value).toEqual({ name: 'library', gameId: 'a' });
  });

  it('turns hero and card to the library once the claim from the hero is answered', async () => {
    const { host, container } = await shop([catalogGame('a', { name: 'Erstes' }), catalogGame('b')]);
    expect(screen.queryByRole('button', { name: 'Zur Bibliothek' })).toBeNull();
    expect(cards(container)[0].querySelector('.shop-flag')).toBeNull();
    const claim = within(hero(container)!).getByRole('button', { name: 'Holen' });
    claim.focus();
    fireEvent.click(claim);
    await host.answer('claim_game', [libraryEntry('a')]);
    // The way to the library takes the focus of the button it replaced.
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Zur Bibliothek' }));
    expect(cards(container)[0].querySelector('.shop-flag')!.textContent).toBe('In der Bibliothek');
    expect(cards(container)[1].querySelector('.shop-flag')).toBeNull();
  });

  it('sets catalog texts as text, never as markup', async () => {
    const hostile = '<img src=x onerror="window.hit=1"><b>fett</b>';
    const { container } = await shop([catalogGame('a', { name: hostile, tagline: hostile, description: hostile, tags: [hostile] })]);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    expect(hero(container)!.querySelector('h1')!.textContent).toBe(hostile);
  });

  it('shows a catalog of 500 games in steps and renders again only the cards that change', async () => {
    const games = Array.from({ length: 500 }, (_, i) =>
      catalogGame(`game-${i}`, { name: `Spiel ${i}`, tagline: 'Ein Spiel', status: i % 7 === 0 ? 'coming-soon' : 'available' }),
    );
    const { host, store } = await startStore({ catalog: [] });
    const view = renderWithStore(store, <ShopView />);
    host.respond('get_catalog', { games, offline: false });
    await store.refreshCatalog();
    // The first cards come at once, the others a step after each frame, the closing card last.
    const first = cards(view.container).length;
    expect(first).toBeGreaterThanOrEqual(24);
    expect(first).toBeLessThan(500);
    expect(view.container.querySelector('.shop-more')).toBeNull();
    await waitFor(() => expect(cards(view.container)).toHaveLength(500), { timeout: 30_000 });
    expect(view.container.querySelector('.shop-grid')!.lastElementChild!.classList.contains('shop-more')).toBe(true);

    // From here on, the games whose card renders again (how long that takes is the bench's).
    const rendered: string[] = [];
    const before = options.diffed;
    options.diffed = (vnode) => {
      if (typeof vnode.type === 'function' && vnode.type.name === 'GameCard') rendered.push((vnode.props as unknown as { game: CatalogGame }).game.id);
      before?.(vnode);
    };
    try {
      // A claim renders the one card whose flag changes.
      host.emit('library-changed', [libraryEntry('game-3')]);
      await host.settle();
      expect(cards(view.container)[3].querySelector('.shop-flag')!.textContent).toBe('In der Bibliothek');
      expect(rendered.splice(0)).toEqual(['game-3']);

      // A refresh with the same games in new records renders none; one with a new name, that card.
      host.respond('get_catalog', { games: games.map((game) => ({ ...game, palette: [...game.palette] })), offline: false });
      await store.refreshCatalog();
      expect(rendered.splice(0)).toEqual([]);
      host.respond('get_catalog', { games: games.map((game) => (game.id === 'game-7' ? { ...game, name: 'Neu' } : game)), offline: false });
      await store.refreshCatalog();
      expect(rendered.splice(0)).toEqual(['game-7']);
      expect(cards(view.container)[7].querySelector('.shop-card-name')!.textContent).toBe('Neu');
    } finally {
      options.diffed = before;
    }
  }, 60_000);
});
