// A game's cover as a small picture in a row or a group header. The view's own class sets the
// size; the cover fills the box.
import { CoverArt } from '../covers/CoverArt';
import type { CatalogGame } from '../store/types';
import './GameThumb.css';

export function GameThumb({ game, class: size }: { game: CatalogGame; class: string }) {
  return (
    <span class={`game-thumb ${size}`} aria-hidden="true">
      <CoverArt game={game} />
    </span>
  );
}
