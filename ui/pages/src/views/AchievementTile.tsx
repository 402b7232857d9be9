// One achievement as a tile: a medal (a trophy when unlocked, a lock when not), the name, the
// description and, once unlocked, the unlock date in the accent colour. Locked tiles are dimmed.
import { Icon } from '../design/Icon';
import { formatDate } from '../format/dates';
import type { AchievementItem } from './achievement-order';
import './AchievementTile.css';

export function AchievementTile({ item, datePrefix = '' }: { item: AchievementItem; datePrefix?: string }) {
  const { achievement, unlockedAt } = item;
  return (
    <li class={unlockedAt === null ? 'achievement-tile locked' : 'achievement-tile'}>
      <span class="achievement-medal">
        <Icon name={unlockedAt === null ? 'lock' : 'trophy'} size={18} />
      </span>
      <span class="achievement-text">
        <span class="achievement-name">{achievement.name}</span>
        <span class="achievement-description">{achievement.description}</span>
        {unlockedAt !== null && (
          <span class="achievement-date">
            {datePrefix}
            {formatDate(unlockedAt)}
          </span>
        )}
      </span>
    </li>
  );
}
