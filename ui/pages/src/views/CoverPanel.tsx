// A panel that shows a game's cover under a shade, with text laid over it: the shop's hero, the
// game page's banner and the library's banner. Each sets its height, its shade and its text.
import type { ComponentChildren } from 'preact';
import { CoverArt } from '../covers/CoverArt';
import type { CatalogGame } from '../store/types';
import './CoverPanel.css';

export function CoverPanel({ game, class: kind, children }: { game: CatalogGame; class: string; children: ComponentChildren }) {
  return (
    <div class={`cover-panel ${kind}`}>
      <CoverArt game={game} />
      <div class="cover-panel-shade" />
      {children}
    </div>
  );
}
