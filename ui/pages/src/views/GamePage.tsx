// One catalog game in full: banner, tags, description, release notes, and a side panel with the
// price, the action (or the way to the library) and the facts. One page shows one game for its
// whole life; a game that leaves the catalog turns the page into a single line.
import { Icon } from '../design/Icon';
import { formatNumber } from '../format/numbers';
import { formatBytes } from '../format/sizes';
import { priceText, shopLoadingText } from '../format/texts';
import { useStore } from '../store/context';
import type { CatalogGame } from '../store/types';
import { CoverPanel } from './CoverPanel';
import { useFocusKeeper } from './focus';
import { GameAction } from './GameAction';
import { ReleaseNotes } from './ReleaseNotes';
import './GamePage.css';

const platform = __FORGE_PLATFORM__;

export function GamePage({ gameId }: { gameId: string }) {
  const store = useStore();
  const game = store.game(gameId);

  return (
    <div class="game-page scroll">
      <div class="game-page-inner">
        <button type="button" class="btn btn-sm btn-ghost game-back" onClick={() => store.navigate({ name: 'shop' })}>
          <Icon name="chevronLeft" size={16} />
          Shop
        </button>
        {game ? (
          <GameDetails game={game} />
        ) : store.catalogLoading.value ? (
          <p class="game-gone" role="status">
            {shopLoadingText}
          </p>
        ) : (
          <p class="game-gone">Dieses Spiel gibt es nicht mehr im Shop.</p>
        )}
      </div>
    </div>
  );
}

function GameDetails({ game }: { game: CatalogGame }) {
  const store = useStore();
  // A claim replaces the action by the way to the library, which then takes the focus.
  const side = useFocusKeeper<HTMLElement>();
  return (
    <>
      <CoverPanel game={game} class="game-banner">
        <div class="game-banner-text">
          <h1>{game.name}</h1>
          {game.tagline && <p>{game.tagline}</p>}
        </div>
      </CoverPanel>
      <div class="game-columns">
        <div class="game-main">
          {game.tags.length > 0 && (
            <div class="game-tags">
              {game.tags.map((tag, index) => (
                <span key={index} class="chip">
                  {tag}
                </span>
              ))}
            </div>
          )}
          {game.description && <p class="game-description">{game.description}</p>}
          <ReleaseNotes notes={game.releaseNotes} />
        </div>
        <aside ref={side} class="game-side">
          <div class="game-price">
            {priceText(game)}
          </div>
          {store.owns(game.id) ? (
            <button
              type="button"
              class="btn btn-lg btn-primary game-to-library"
              onClick={() => store.navigate({ name: 'library', gameId: game.id })}
            >
              <Icon name="check" size={18} stroke={2.2} />
              In der Bibliothek
            </button>
          ) : (
            <GameAction game={game} />
          )}
          <GameFacts game={game} />
        </aside>
      </div>
    </>
  );
}

function GameFacts({ game }: { game: CatalogGame }) {
  return (
    <dl class="game-facts">
      {game.version && (
        <div>
          <dt>Version</dt>
          <dd class="mono">{game.version}</dd>
        </div>
      )}
      {game.sizeBytes > 0 && (
        <div>
          <dt>Größe</dt>
          <dd class="mono">{formatBytes(game.sizeBytes)}</dd>
        </div>
      )}
      <div>
        <dt>Erfolge</dt>
        <dd>{game.achievements.length > 0 ? formatNumber(game.achievements.length) : 'Folgen'}</dd>
      </div>
      <div>
        <dt>Plattform</dt>
        <dd>{platform}</dd>
      </div>
    </dl>
  );
}
