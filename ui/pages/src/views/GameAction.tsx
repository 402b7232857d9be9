// PLACEHOLDER: the game action block is written on its own branch; this stand-in keeps the shop
// and library views building until it arrives and is replaced by it.
import type { CatalogGame } from '../store/types';

export function GameAction(_props: { game: CatalogGame }) {
  return null;
}
