// Every achievement of every owned game: an overall gauge, a filter, and one group per game with
// achievements. The filter is the view's own and starts at "Alle" each time the view opens.
import { useId, useState } from 'preact/hooks';
import { Icon } from '../design/Icon';
import { formatNumber, percentOf } from '../format/numbers';
import { useStore } from '../store/context';
import type { CatalogGame } from '../store/types';
import { achievementItems, type AchievementItem } from './achievement-order';
import { AchievementTile } from './AchievementTile';
import { GameThumb } from './GameThumb';
import { ProgressBar } from './ProgressBar';
import './AchievementsView.css';

export type AchievementFilter = 'all' | 'unlocked' | 'locked';

const FILTERS: { key: AchievementFilter; label: string }[] = [
  { key: 'all', label: 'Alle' },
  { key: 'unlocked', label: 'Freigeschaltet' },
  { key: 'locked', label: 'Noch offen' },
];

interface Group {
  game: CatalogGame;
  items: AchievementItem[];
  done: number;
}

function passes(filter: AchievementFilter, item: AchievementItem): boolean {
  if (filter === 'unlocked') return item.unlockedAt !== null;
  if (filter === 'locked') return item.unlockedAt === null;
  return true;
}

export function AchievementsView() {
  const store = useStore();
  const [filter, setFilter] = useState<AchievementFilter>('all');

  const groups: Group[] = store.ownedGames.value
    .filter((game) => game.achievements.length > 0)
    .map((game) => {
      const items = achievementItems(game, store.entry(game.id));
      return { game, items, done: items.filter((item) => item.unlockedAt !== null).length };
    });
  const total = groups.reduce((sum, group) => sum + group.items.length, 0);
  const done = groups.reduce((sum, group) => sum + group.done, 0);

  return (
    <div class="achievements-view scroll">
      <div class="achievements-page">
        <header class="achievements-header">
          <div class="achievements-title">
            <h1>Erfolge</h1>
            <p>Alle Erfolge aus deinen Spielen, gespeichert in deinem Tolvara-Konto.</p>
          </div>
          <div class="achievements-summary">
            <Gauge percent={percentOf(done, total)} />
            <div class="achievements-summary-text">
              <span class="achievements-count">
                {formatNumber(done)} von {formatNumber(total)}
              </span>
              <span class="achievements-count-label">freigeschaltet</span>
            </div>
          </div>
        </header>

        <div class="achievements-filter" role="tablist" aria-label="Filter">
          {FILTERS.map(({ key, label }) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={filter === key}
              class={filter === key ? 'on' : undefined}
              onClick={() => setFilter(key)}
            >
              {label}
            </button>
          ))}
        </div>

        {groups.length === 0 ? (
          <div class="achievements-none">
            <Icon name="trophy" size={34} />
            <p>Sobald deine Spiele Erfolge an den Launcher melden, erscheinen sie hier.</p>
            <button type="button" class="btn btn-secondary" onClick={() => store.navigate({ name: 'library' })}>
              Zur Bibliothek
            </button>
          </div>
        ) : (
          groups.map((group) => <GameGroup key={group.game.id} group={group} filter={filter} />)
        )}
      </div>
    </div>
  );
}

/** A ring 64 px across: the outer fifth of its radius, accent from the top clockwise over the percentage. */
function Gauge({ percent }: { percent: number }) {
  const size = 64;
  const band = size / 2 / 5;
  const radius = size / 2 - band / 2;
  const turn = 2 * Math.PI * radius;
  const filled = (turn * Math.min(Math.max(percent, 0), 100)) / 100;
  return (
    <div class="achievements-gauge">
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle class="gauge-rest" cx={size / 2} cy={size / 2} r={radius} stroke-width={band} />
        <circle
          class="gauge-done"
          cx={size / 2}
          cy={size / 2}
          r={radius}
          stroke-width={band}
          stroke-dasharray={`${filled} ${turn}`}
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
        />
      </svg>
      <span class="achievements-gauge-value">{percent} %</span>
    </div>
  );
}

function GameGroup({ group, filter }: { group: Group; filter: AchievementFilter }) {
  const nameId = useId();
  const { game, items, done } = group;
  const shown = items.filter((item) => passes(filter, item));
  return (
    <section class="achievements-group" aria-labelledby={nameId}>
      <div class="achievements-group-head">
        <GameThumb game={game} class="achievements-thumb" />
        <div class="achievements-group-title">
          <h2 id={nameId}>{game.name}</h2>
          <span class="achievements-group-count">
            {formatNumber(done)} von {formatNumber(items.length)}
          </span>
        </div>
        <ProgressBar class="achievements-group-progress" percent={percentOf(done, items.length)} labelledBy={nameId} />
      </div>
      {shown.length === 0 ? (
        <p class="achievements-nothing">Hier ist gerade nichts.</p>
      ) : (
        <ul class="achievements-tiles">
          {shown.map((item, index) => (
            <AchievementTile key={index} item={item} datePrefix="Freigeschaltet am " />
          ))}
        </ul>
      )}
    </section>
  );
}
