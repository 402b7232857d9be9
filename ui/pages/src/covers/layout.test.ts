import { describe, expect, it } from 'vitest';
import { coverLayout, fnv1a32, hexPoints, mulberry32, oneDecimal, shortestDecimal } from './layout';

describe('fnv1a32', () => {
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['abc', 0x1a47e90b],
    ['foobar', 0xbf9cf968],
  ])('hashes %j to %s', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it('takes whole UTF-16 code units, not bytes', () => {
    // One code unit 0x00e4 differs from the two UTF-8 bytes c3 a4.
    expect(fnv1a32('ä')).toBe(Math.imul(0x811c9dc5 ^ 0xe4, 16777619) >>> 0);
    expect(fnv1a32('\u0100')).toBe(Math.imul(0x811c9dc5 ^ 0x100, 16777619) >>> 0);
  });
});

describe('mulberry32', () => {
  it('is a pure function of its seed', () => {
    const a = mulberry32(0x1a47e90b);
    const b = mulberry32(0x1a47e90b);
    const first = [a(), a(), a()];
    expect([b(), b(), b()]).toEqual(first);
    expect(first[0]).toBe((457.4962998344563 - 380) / 150);
  });

  it('stays in [0, 1) for seeds at the ends of the range', () => {
    for (const seed of [0, 1, 0x7fffffff, 0x80000000, 0xffffffff]) {
      const next = mulberry32(seed);
      for (let i = 0; i < 1000; i++) {
        const value = next();
        expect(value).toBeGreaterThanOrEqual(0);
        expect(value).toBeLessThan(1);
      }
    }
  });

  it('matches the known first value of seed 0', () => {
    expect(mulberry32(0)()).toBe(0.26642920868471265);
  });
});

describe('oneDecimal', () => {
  it.each([
    [0, '0.0'],
    [-0, '-0.0'],
    [-0.04, '-0.0'],
    [-0.05, '-0.1'],
    [0.25, '0.3'],
    [-0.25, '-0.3'],
    [0.35, '0.3'], // the double lies below 0.35
    [0.05, '0.1'], // the double lies above 0.05
    [2.5, '2.5'],
    [122.55, '122.5'],
    [-42.44156577857211, '-42.4'],
    [457.4962998344563, '457.5'],
    [1e21, '1000000000000000000000.0'],
    [5e-324, '0.0'],
  ])('%s reads %s', (value, text) => {
    expect(oneDecimal(value)).toBe(text);
  });

  it('rounds like the exact-value rule of toFixed for many values', () => {
    const next = mulberry32(7);
    for (let i = 0; i < 20000; i++) {
      const value = (next() - 0.5) * 2000;
      const magnitude = Math.abs(value).toFixed(1);
      expect(oneDecimal(value)).toBe(value < 0 ? `-${magnitude}` : magnitude);
    }
  });
});

describe('shortestDecimal', () => {
  it('writes the shortest round-trip form without exponent', () => {
    expect(shortestDecimal(0.06428571428571433)).toBe('0.06428571428571433');
    expect(shortestDecimal(0.025)).toBe('0.025');
    expect(shortestDecimal(23.43543233233504)).toBe('23.43543233233504');
    expect(shortestDecimal(1e-7)).toBe('0.0000001');
  });
});

describe('hexPoints', () => {
  it('starts at the top vertex and goes clockwise', () => {
    expect(hexPoints(0, 0, 10)).toBe('0.0,-10.0 8.7,-5.0 8.7,5.0 0.0,10.0 -8.7,5.0 -8.7,-5.0');
  });
});

describe('coverLayout', () => {
  const abc = coverLayout('abc');

  it('lays out the id abc', () => {
    expect(fnv1a32('abc')).toBe(0x1a47e90b);
    expect([abc.cx, abc.cy]).toEqual([457.4962998344563, 192.5584342214279]);
    expect([abc.glowX, abc.glowY]).toEqual([23.43543233233504, 83.74142633751035]);
    expect(abc.cells).toHaveLength(42);
    expect(abc.cells.filter((cell) => cell.filled)).toHaveLength(4);
    expect(abc.core).toBe('457.5,122.6 518.1,157.6 518.1,227.6 457.5,262.6 396.9,227.6 396.9,157.6');
    expect(abc.coreInner).toBe('457.5,148.6 495.6,170.6 495.6,214.6 457.5,236.6 419.4,214.6 419.4,170.6');
    expect(abc.cells[0]).toEqual({
      points: '457.5,-42.4 484.3,-26.9 484.3,4.1 457.5,19.6 430.6,4.1 430.6,-26.9',
      opacity: 0.06428571428571433,
      filled: false,
    });
    expect(Object.keys(abc)).toEqual(['cx', 'cy', 'glowX', 'glowY', 'cells', 'core', 'coreInner']);
  });

  it('draws one number per near cell, a second one per kept cell, none for far cells', () => {
    // Replay the draws: two for the centre, then per cell as the rule says, then two for the glow.
    const random = mulberry32(fnv1a32('abc'));
    const cx = 380 + 150 * random();
    const cy = 120 + 110 * random();
    const p = Math.sqrt(3) * 34;
    let far = 0;
    let dropped = 0;
    let kept = 0;
    for (let row = -4; row <= 4; row++) {
      for (let column = -5; column <= 5; column++) {
        const x = cx + column * p + (Math.abs(row) % 2 ? p / 2 : 0);
        const d = Math.hypot(x - cx, row * 51);
        if (d > 230) far++;
        else if (random() < 0.18) dropped++;
        else {
          kept++;
          random();
        }
      }
    }
    expect(far).toBeGreaterThan(0);
    expect(dropped).toBeGreaterThan(0);
    expect(kept).toBe(abc.cells.length);
    expect(10 + 25 * random()).toBe(abc.glowX);
    expect(70 + 30 * random()).toBe(abc.glowY);
  });

  it('is the same for the same id and differs between ids', () => {
    expect(coverLayout('abc')).toEqual(abc);
    const other = coverLayout('abd');
    expect([other.cx, other.cy]).not.toEqual([abc.cx, abc.cy]);
  });

  // What the cover writes of these numbers (without exponent) is checked on the drawn SVG.
  it('keeps some cells of every id and writes their points with one decimal', () => {
    for (const id of ['abc', 'a', 'nebula-drift', 'x'.repeat(64), 'z9_-']) {
      const layout = coverLayout(id);
      expect(layout.cells.length).toBeGreaterThan(0);
      expect(layout.cells.length).toBeLessThanOrEqual(99);
      for (const cell of layout.cells) {
        expect(cell.opacity).toBeGreaterThanOrEqual(0.05);
        expect(cell.points).toMatch(/^(-?\d+\.\d,-?\d+\.\d ){5}-?\d+\.\d,-?\d+\.\d$/);
      }
    }
  });
});
