// The shop front: one game large (the hero), then every catalog game as a card, then a card
// that says more games are coming. Everything follows the store; the view's only state is how
// many cards of a large catalog it shows yet.
import { memo } from 'preact/compat';
import { useCallback, useEffect, useId, useMemo, useState } from 'preact/hooks';
import { Icon } from '../design/Icon';
import { formatNumber } from '../format/numbers';
import { priceText, shopLoadingText } from '../format/texts';
import { useStore } from '../store/context';
import type { CatalogGame } from '../store/types';
import { CoverPanel } from './CoverPanel';
import { useFocusKeeper } from './focus';
import { GameAction } from './GameAction';
import { CoverWatcher, CoverWatcherContext, LazyCover } from './LazyCover';
import './ShopView.css';

/** The first game that can be got, else the first game, else none. */
export function heroGame(catalog: CatalogGame[]): CatalogGame | undefined {
  return catalog.find((game) => game.status === 'available') ?? catalog[0];
}

// A catalog of hundreds of games is shown in steps: the first cards, enough to fill a large
// screen, in the first frame after the catalog arrives, the others a step at a time after each
// frame, so no single frame has to build and lay out every card.
const firstCards = 48;
const cardsPerStep = 96;

/** How many of `total` cards are shown now; grows by a step after each frame until all are. */
function useShownCards(total: number): number {
  const [shown, setShown] = useState(firstCards);
  useEffect(() => {
    if (shown >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setShown((count) => count + cardsPerStep), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [shown, total]);
  return Math.min(shown, total);
}

export function ShopView() {
  const store = useStore();
  const catalog = store.catalog.value;
  const loading = store.catalogLoading.value;
  const library = store.library.value;
  const owned = useMemo(() => new Set(library.map((entry) => entry.gameId)), [library]);
  const open = useCallback((gameId: string) => store.navigate({ name: 'shop-game', gameId }), [store]);
  const headingId = useId();
  const [watcher] = useState(() => new CoverWatcher());
  useEffect(() => () => watcher.disconnect(), [watcher]);
  const hero = heroGame(catalog);
  const shown = useShownCards(catalog.length);

  return (
    <CoverWatcherContext.Provider value={watcher}>
      <div class="shop scroll">
        {hero && <Hero game={hero} owned={owned.has(hero.id)} />}
        <section class="shop-all" aria-labelledby={headingId} aria-busy={loading ? 'true' : 'false'}>
          <div class="shop-all-head">
            <h2 id={headingId}>Alle Spiele</h2>
            {/* A live region from the start, so a screen reader hears the count when the games come. */}
            <span class="shop-count" role="status">
              {loading ? shopLoadingText : `${formatNumber(catalog.length)} Spiele`}
            </span>
          </div>
          {!loading && (
            <div class="shop-grid">
              {catalog.slice(0, shown).map((game) => (
                <GameCard key={game.id} game={game} owned={owned.has(game.id)} onOpen={open} />
              ))}
              {shown === catalog.length && (
                <div class="shop-more">
                  <Icon name="sparkles" size={26} />
                  <span>Mehr Spiele sind in Arbeit</span>
                </div>
              )}
            </div>
          )}
        </section>
      </div>
    </CoverWatcherContext.Provider>
  );
}

function Hero({ game, owned }: { game: CatalogGame; owned: boolean }) {
  const store = useStore();
  // A claim replaces the action by the way to the library, which then takes the focus.
  const actions = useFocusKeeper<HTMLDivElement>();
  return (
    <CoverPanel game={game} class="shop-hero">
      <div class="shop-hero-body">
        <div class="shop-hero-chips">
          <span class="chip chip-accent">Kostenlos</span>
          {game.tags.map((tag, index) => (
            <span key={index} class="chip">
              {tag}
            </span>
          ))}
        </div>
        <h1 class="shop-hero-name">{game.name}</h1>
        <p class="shop-hero-description">{game.description}</p>
        <div ref={actions} class="shop-hero-actions">
          {owned ? (
            <button
              type="button"
              class="btn btn-lg btn-primary"
              onClick={() => store.navigate({ name: 'library', gameId: game.id })}
            >
              Zur Bibliothek
              <Icon name="chevronRight" size={18} />
            </button>
          ) : (
            <GameAction game={game} />
          )}
          <button
            type="button"
            class="btn btn-lg btn-secondary"
            onClick={() => store.navigate({ name: 'shop-game', gameId: game.id })}
          >
            Mehr erfahren
          </button>
        </div>
      </div>
    </CoverPanel>
  );
}

interface CardProps {
  game: CatalogGame;
  owned: boolean;
  onOpen: (gameId: string) => void;
}

/** Whether two records of a game look the same on its card (a refresh sends new records). */
function sameCard(a: CardProps, b: CardProps): boolean {
  const x = a.game;
  const y = b.game;
  return (
    a.owned === b.owned &&
    a.onOpen === b.onOpen &&
    x.id === y.id &&
    x.name === y.name &&
    x.tagline === y.tagline &&
    x.status === y.status &&
    x.palette[0] === y.palette[0] &&
    x.palette[1] === y.palette[1]
  );
}

// A card renders again only when what it shows changes, so a claim, a download or a catalog
// refresh with the same games leaves the other cards alone. Its cover is drawn once the card
// comes near the visible part of the shop: a catalog of hundreds of games stays quick to show.
const GameCard = memo(function GameCard({ game, owned, onOpen }: CardProps) {
  const id = `shop-card-${game.id}`;
  const soon = game.status === 'coming-soon';
  const flag = owned ? (
    <span id={`${id}-flag`} class="chip shop-flag owned">
      <Icon name="check" size={14} stroke={2.2} />
      In der Bibliothek
    </span>
  ) : soon ? (
    <span id={`${id}-flag`} class="chip shop-flag soon">
      Demnächst
    </span>
  ) : null;
  const described = [flag ? `${id}-flag` : '', game.tagline ? `${id}-tagline` : '', `${id}-price`].filter(Boolean).join(' ');

  return (
    <button
      type="button"
      class="shop-card"
      aria-labelledby={`${id}-name`}
      aria-describedby={described}
      onClick={() => onOpen(game.id)}
    >
      <span class="shop-card-cover">
        <LazyCover game={game} />
        {flag}
      </span>
      <span class="shop-card-body">
        <span id={`${id}-name`} class="shop-card-name">
          {game.name}
        </span>
        {game.tagline && (
          <span id={`${id}-tagline`} class="shop-card-tagline">
            {game.tagline}
          </span>
        )}
        <span id={`${id}-price`} class="shop-card-price">
          {priceText(game)}
        </span>
      </span>
    </button>
  );
}, sameCard);
