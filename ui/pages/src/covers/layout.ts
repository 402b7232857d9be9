// The generated cover of a game: a field of hexagon cells around a hexagon core, laid out from
// the game's id alone, so the same id always gives the same picture.
import { plainDecimal } from '../format/numbers';

export interface CoverCell {
  points: string;
  opacity: number;
  filled: boolean;
}

export interface CoverLayout {
  /** Centre of the hexagon field, in cover coordinates (640 × 360, y downwards). */
  cx: number;
  cy: number;
  /** Centre of the corner glow, in per cent of the cover's width and height. */
  glowX: number;
  glowY: number;
  cells: CoverCell[];
  core: string;
  coreInner: string;
}

/** 32-bit FNV-1a over the text's UTF-16 code units. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** The mulberry32 generator: each call returns a double in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let z = Math.imul(state ^ (state >>> 15), state | 1) >>> 0;
    const w = Math.imul(z ^ (z >>> 7), z | 61) >>> 0;
    z = (((z + w) >>> 0) ^ z) >>> 0;
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

const float = new DataView(new ArrayBuffer(8));

/**
 * `value` with exactly one decimal, from its exact binary value: the nearest tenth, the larger
 * one on a tie; a negative value keeps its minus sign even when it rounds to zero ("-0.0").
 */
export function oneDecimal(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  const negative = value < 0 || Object.is(value, -0);
  float.setFloat64(0, Math.abs(value));
  const bits = float.getBigUint64(0);
  const biasedExponent = Number(bits >> 52n);
  const fraction = bits & ((1n << 52n) - 1n);
  // |value| = mantissa × 2^exponent exactly.
  const mantissa = biasedExponent === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (biasedExponent === 0 ? 1 : biasedExponent) - 1075;
  let tenths: bigint;
  if (exponent >= 0) {
    tenths = mantissa * 10n * (1n << BigInt(exponent));
  } else {
    const scaled = mantissa * 10n;
    const divisor = 1n << BigInt(-exponent);
    tenths = scaled / divisor;
    if ((scaled % divisor) * 2n >= divisor) tenths += 1n;
  }
  return `${negative ? '-' : ''}${tenths / 10n}.${tenths % 10n}`;
}

/** Any other number of the drawing: the shortest decimal that reads back the same, no exponent. */
export function shortestDecimal(value: number): string {
  return plainDecimal(value);
}

/** The six vertices of a hexagon with a vertex at the top, clockwise on screen. */
export function hexPoints(x: number, y: number, r: number): string {
  const vertices: string[] = [];
  for (let i = 0; i < 6; i++) {
    const a = (Math.PI / 3) * i - Math.PI / 2;
    vertices.push(`${oneDecimal(x + r * Math.cos(a))},${oneDecimal(y + r * Math.sin(a))}`);
  }
  return vertices.join(' ');
}

const CELL_RADIUS = 34;
const PITCH_X = Math.sqrt(3) * CELL_RADIUS;
const PITCH_Y = CELL_RADIUS * 1.5;

export function coverLayout(id: string): CoverLayout {
  const random = mulberry32(fnv1a32(id));
  const cx = 380 + 150 * random();
  const cy = 120 + 110 * random();

  const cells: CoverCell[] = [];
  for (let row = -4; row <= 4; row++) {
    const shift = Math.abs(row) % 2 === 1 ? PITCH_X / 2 : 0;
    for (let column = -5; column <= 5; column++) {
      let x = cx + column * PITCH_X;
      if (shift) x += shift;
      const y = cy + row * PITCH_Y;
      const d = Math.hypot(x - cx, y - cy);
      // Far cells are dropped without a draw; the others draw once, and kept cells once more.
      if (d > 230) continue;
      if (random() < 0.18) continue;
      cells.push({
        points: hexPoints(x, y, 31),
        opacity: Math.max(0.05, 0.55 - d / 420),
        filled: random() < 0.12,
      });
    }
  }

  const glowX = 10 + 25 * random();
  const glowY = 70 + 30 * random();
  return {
    cx,
    cy,
    glowX,
    glowY,
    cells,
    core: hexPoints(cx, cy, 70),
    coreInner: hexPoints(cx, cy, 44),
  };
}
