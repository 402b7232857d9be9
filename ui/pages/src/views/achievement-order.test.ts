import { describe, expect, it } from 'vitest';
import { achievementItems } from './achievement-order';

const game = {
  achievements: ['a', 'b', 'c', 'constructor', 'toString'].map((id) => ({ id, name: id, description: '' })),
};

describe('achievementItems', () => {
  it('puts the unlocked first, each part in catalog order; an empty or inherited time is locked', () => {
    const items = achievementItems(game, { unlocked: { c: '2024-03-05T10:00:00Z', b: '', a: '2024-01-01T00:00:00Z' } });
    expect(items.map((item) => [item.achievement.id, item.unlockedAt])).toEqual([
      ['a', '2024-01-01T00:00:00Z'],
      ['c', '2024-03-05T10:00:00Z'],
      ['b', null],
      ['constructor', null],
      ['toString', null],
    ]);
    expect(achievementItems(game, undefined).every((item) => item.unlockedAt === null)).toBe(true);
  });
});
