// The player's games: a searchable list at the left and the chosen game in detail (action,
// play statistics, achievements, release notes, management). The search text is the view's own
// and survives picking another game; the chosen game follows the route.
import type { ComponentChildren } from 'preact';
import { useEffect, useId, useState } from 'preact/hooks';
import { Icon } from '../design/Icon';
import type { IconName } from '../design/icons';
import { formatDate, formatLastPlayed } from '../format/dates';
import { formatPlaytime } from '../format/durations';
import { formatNumber, percentOf } from '../format/numbers';
import { gamesLoadingText, libraryStatusText } from '../format/texts';
import { useStore } from '../store/context';
import type { CatalogGame } from '../store/types';
import { achievementItems, type AchievementItem } from './achievement-order';
import { AchievementTile } from './AchievementTile';
import { CoverPanel } from './CoverPanel';
import { GameAction } from './GameAction';
import { CoverWatcher, CoverWatcherContext, LazyCover } from './LazyCover';
import { ProgressBar } from './ProgressBar';
import { ReleaseNotes } from './ReleaseNotes';
import './LibraryView.css';

/** The games whose name holds the search text (trimmed, any case); an empty search keeps all. */
export function matchingGames(games: CatalogGame[], search: string): CatalogGame[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return games;
  return games.filter((game) => game.name.toLowerCase().includes(needle));
}

export function LibraryView({ gameId }: { gameId?: string }) {
  const store = useStore();
  const [search, setSearch] = useState('');
  const [watcher] = useState(() => new CoverWatcher());
  useEffect(() => () => watcher.disconnect(), [watcher]);
  const owned = store.ownedGames.value;

  if (owned.length === 0) {
    // Library entries without their catalog games yet: not an empty library.
    if (store.catalogLoading.value && store.library.value.length > 0) {
      return (
        <div class="library-empty">
          <p role="status">{gamesLoadingText}</p>
        </div>
      );
    }
    return <EmptyLibrary />;
  }

  const chosen = owned.find((game) => game.id === gameId) ?? owned[0];
  const matching = matchingGames(owned, search);

  return (
    <div class="library">
      <aside class="library-list">
        <label class="library-search">
          <Icon name="search" size={16} />
          <input
            type="text"
            placeholder="Bibliothek durchsuchen"
            aria-label="Bibliothek durchsuchen"
            spellcheck={false}
            autocomplete="off"
            value={search}
            onInput={(event) => setSearch(event.currentTarget.value)}
          />
        </label>
        <div class="eyebrow library-count">Alle Spiele · {formatNumber(owned.length)}</div>
        <div class="library-items scroll">
          <CoverWatcherContext.Provider value={watcher}>
            {matching.map((game) => (
              <LibraryItem key={game.id} game={game} active={game.id === chosen.id} />
            ))}
          </CoverWatcherContext.Provider>
          {matching.length === 0 && <p class="library-no-match">Kein Spiel passt zu „{search}“.</p>}
        </div>
      </aside>
      <LibraryDetail key={chosen.id} game={chosen} />
    </div>
  );
}

function EmptyLibrary() {
  const store = useStore();
  return (
    <div class="library-empty">
      <h2>Deine Bibliothek ist noch leer</h2>
      <p>Hol dir dein erstes Spiel im Shop. Alles ist kostenlos.</p>
      <button type="button" class="btn btn-lg btn-primary" onClick={() => store.navigate({ name: 'shop' })}>
        <Icon name="store" size={18} />
        Zum Shop
      </button>
    </div>
  );
}

function LibraryItem({ game, active }: { game: CatalogGame; active: boolean }) {
  const store = useStore();
  const id = useId();
  const status = libraryStatusText(store, game.id);
  const tone = store.isRunning(game.id)
    ? ' live'
    : !store.installation(game.id) && !store.activeDownload(game.id)
      ? ' dim'
      : '';
  return (
    <button
      type="button"
      class={active ? 'library-item active' : 'library-item'}
      aria-current={active ? 'true' : undefined}
      aria-labelledby={`${id}-name`}
      aria-describedby={`${id}-status`}
      onClick={() => store.navigate({ name: 'library', gameId: game.id })}
    >
      <span class="library-thumb">
        <LazyCover game={game} />
      </span>
      <span class="library-item-text">
        <span id={`${id}-name`} class="library-item-name">
          {game.name}
        </span>
        <span id={`${id}-status`} class={`library-item-status${tone}`}>
          {status}
        </span>
      </span>
    </button>
  );
}

function LibraryDetail({ game }: { game: CatalogGame }) {
  const store = useStore();
  const entry = store.entry(game.id);
  const achievements = achievementItems(game, entry);
  const unlocked = achievements.filter((item) => item.unlockedAt !== null).length;
  const achievementsStatId = useId();

  return (
    <div class="library-detail scroll">
      <CoverPanel game={game} class="library-banner">
        <h1>{game.name}</h1>
      </CoverPanel>
      <div class="library-bar">
        <GameAction game={game} />
        <div class="library-stats">
          <Stat icon="clock" label="Spielzeit" value={formatPlaytime(entry?.playtimeMinutes ?? 0)} />
          <Stat label="Zuletzt gespielt" value={formatLastPlayed(entry?.lastPlayedAt ?? null)} />
          {achievements.length > 0 && (
            <Stat icon="trophy" label="Erfolge" labelId={achievementsStatId} value={`${formatNumber(unlocked)} von ${formatNumber(achievements.length)}`} wide>
              <ProgressBar percent={percentOf(unlocked, achievements.length)} labelledBy={achievementsStatId} />
            </Stat>
          )}
        </div>
      </div>
      <div class="library-columns">
        <div class="library-main">
          <Achievements game={game} items={achievements} />
        </div>
        <div class="library-side">
          <ReleaseNotes notes={game.releaseNotes} />
          <Manage game={game} />
        </div>
      </div>
    </div>
  );
}

interface StatProps {
  icon?: IconName;
  label: string;
  labelId?: string;
  value: string;
  wide?: boolean;
  children?: ComponentChildren;
}

function Stat({ icon, label, labelId, value, wide, children }: StatProps) {
  return (
    <div class={wide ? 'library-stat wide' : 'library-stat'}>
      <span id={labelId} class="library-stat-label">
        {icon && <Icon name={icon} size={14} />}
        {label}
      </span>
      <span class="library-stat-value">{value}</span>
      {children}
    </div>
  );
}

function Achievements({ game, items }: { game: CatalogGame; items: AchievementItem[] }) {
  const store = useStore();
  const headingId = useId();
  return (
    <section class="library-achievements" aria-labelledby={headingId}>
      <div class="library-achievements-head">
        <h2 id={headingId} class="view-heading">
          Erfolge
        </h2>
        {items.length > 0 && (
          <button type="button" class="btn btn-sm btn-ghost" onClick={() => store.navigate({ name: 'achievements' })}>
            Alle ansehen
            <Icon name="chevronRight" size={16} />
          </button>
        )}
      </div>
      {items.length === 0 ? (
        <div class="library-achievements-empty">
          <Icon name="trophy" size={22} />
          <p>Die Erfolge aus {game.name} erscheinen hier, sobald das Spiel sie an den Launcher meldet.</p>
        </div>
      ) : (
        <ul class="library-tiles">
          {items.map((item, index) => (
            <AchievementTile key={index} item={item} />
          ))}
        </ul>
      )}
    </section>
  );
}

function Manage({ game }: { game: CatalogGame }) {
  const store = useStore();
  const headingId = useId();
  const installed = store.installation(game.id);
  const entry = store.entry(game.id);
  const running = store.isRunning(game.id);
  return (
    <section class="library-manage" aria-labelledby={headingId}>
      <h2 id={headingId} class="view-heading">
        Verwalten
      </h2>
      <div class="library-manage-card">
        <dl>
          <div>
            <dt>Installiert</dt>
            <dd class={installed ? 'mono' : undefined}>{installed ? installed.version : '–'}</dd>
          </div>
          <div>
            <dt>Neueste Version</dt>
            <dd class={game.version ? 'mono' : undefined}>{game.version || '–'}</dd>
          </div>
          {installed && (
            <div>
              <dt>Läuft mit</dt>
              <dd class="mono">Godot {installed.runtime}</dd>
            </div>
          )}
          <div>
            <dt>In der Bibliothek seit</dt>
            <dd>{entry?.addedAt ? formatDate(entry.addedAt) : '–'}</dd>
          </div>
        </dl>
        {installed && (
          <button
            type="button"
            class="btn btn-sm btn-ghost library-uninstall"
            disabled={running}
            onClick={() => void store.uninstall(game.id)}
          >
            <Icon name="trash" size={16} />
            Deinstallieren
          </button>
        )}
      </div>
    </section>
  );
}
