// A game's achievements as the views list them: each with its unlock time (an achievement is
// unlocked when the library entry holds a non-empty time for its id), the unlocked ones first,
// each part in the catalog's order.
import type { Achievement, CatalogGame, LibraryEntry } from '../store/types';

export interface AchievementItem {
  achievement: Achievement;
  /** The unlock time text, or null while locked. */
  unlockedAt: string | null;
}

export function achievementItems(game: Pick<CatalogGame, 'achievements'>, entry: Pick<LibraryEntry, 'unlocked'> | undefined): AchievementItem[] {
  const items = game.achievements.map((achievement) => {
    // Own keys only: an id such as "constructor" must not find the object's prototype.
    const time = entry && Object.hasOwn(entry.unlocked, achievement.id) ? entry.unlocked[achievement.id] : null;
    return { achievement, unlockedAt: typeof time === 'string' && time !== '' ? time : null };
  });
  return [...items.filter((item) => item.unlockedAt !== null), ...items.filter((item) => item.unlockedAt === null)];
}
