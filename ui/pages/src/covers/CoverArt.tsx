// A game's generated cover as inline SVG. The palette colours come from the catalog and are
// only ever set as attribute values.
import { useMemo, useState } from 'preact/hooks';
import type { CatalogGame } from '../store/types';
import { coverLayout, shortestDecimal as num } from './layout';
import './CoverArt.css';

let coversCreated = 0;

/** A page-wide unique base for one cover's gradient ids, fixed for the cover's life. */
function nextCoverBase(): string {
  return `cover-${coversCreated++}`;
}

export function CoverArt({ game }: { game: CatalogGame }) {
  const [base] = useState(nextCoverBase);
  const layout = useMemo(() => coverLayout(game.id), [game.id]);
  const [first, second] = game.palette;
  const centreGlow = `${base}-a`;
  const cornerGlow = `${base}-b`;

  return (
    <svg
      class="cover-art"
      viewBox="0 0 640 360"
      preserveAspectRatio="xMidYMid slice"
      aria-hidden="true"
    >
      <defs>
        <radialGradient id={centreGlow} r="0.6" cx={num(layout.cx / 640)} cy={num(layout.cy / 360)}>
          <stop offset="0" stop-color={first} stop-opacity="0.6" />
          <stop offset="1" stop-color={first} stop-opacity="0" />
        </radialGradient>
        <radialGradient id={cornerGlow} r="0.55" cx={`${num(layout.glowX)}%`} cy={`${num(layout.glowY)}%`}>
          <stop offset="0" stop-color={second} stop-opacity="0.4" />
          <stop offset="1" stop-color={second} stop-opacity="0" />
        </radialGradient>
      </defs>
      <rect width="640" height="360" fill="#0c0c11" />
      <rect width="640" height="360" fill={`url(#${cornerGlow})`} />
      <rect width="640" height="360" fill={`url(#${centreGlow})`} />
      {layout.cells.map((cell, index) => (
        <polygon
          key={index}
          points={cell.points}
          stroke-width="1.5"
          stroke={first}
          stroke-opacity={num(cell.opacity)}
          fill={cell.filled ? first : 'none'}
          fill-opacity={cell.filled ? num(cell.opacity * 0.5) : '0'}
        />
      ))}
      <polygon points={layout.core} fill={first} fill-opacity="0.18" stroke={second} stroke-width="3" />
      <polygon points={layout.coreInner} fill="none" stroke={first} stroke-opacity="0.7" stroke-width="2" />
    </svg>
  );
}
