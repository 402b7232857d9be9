// Covers for long lists of games. A cover is an SVG of some fifty shapes, so a catalog of
// hundreds of games would build tens of thousands of elements at once; a lazy cover draws
// only once its box comes within reach of the scrolled area, and then stays.
import { createContext } from 'preact';
import { useContext, useEffect, useRef, useState } from 'preact/hooks';
import { CoverArt } from '../covers/CoverArt';
import type { CatalogGame } from '../store/types';
import './LazyCover.css';

/** How far outside the scrolled area a cover is already drawn. */
const REACH = '600px 0px';

/** One observer for every lazy cover of a scroll area, made for the first cover it watches. */
export class CoverWatcher {
  private observer: IntersectionObserver | null = null;
  private readonly waiting = new Map<Element, () => void>();

  /** Calls `near` once the element comes within reach; answers a function that stops watching. */
  watch(element: Element, near: () => void): () => void {
    if (typeof IntersectionObserver === 'undefined') {
      near();
      return () => {};
    }
    this.observer ??= new IntersectionObserver((entries) => this.seen(entries), {
      root: element.closest('.scroll'),
      rootMargin: REACH,
    });
    this.waiting.set(element, near);
    this.observer.observe(element);
    return () => this.forget(element);
  }

  disconnect(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.waiting.clear();
  }

  private seen(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const near = this.waiting.get(entry.target);
      this.forget(entry.target);
      near?.();
    }
  }

  private forget(element: Element): void {
    this.waiting.delete(element);
    this.observer?.unobserve(element);
  }
}

/** The watcher of the surrounding scroll area; without one, covers draw at once. */
export const CoverWatcherContext = createContext<CoverWatcher | null>(null);

/** The game's cover in its positioned box, drawn once the box comes within reach. */
export function LazyCover({ game }: { game: CatalogGame }) {
  const watcher = useContext(CoverWatcherContext);
  const [shown, setShown] = useState(watcher === null);
  const anchor = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (shown || !watcher || !anchor.current) return;
    return watcher.watch(anchor.current, () => setShown(true));
  }, [shown, watcher]);

  return shown ? <CoverArt game={game} /> : <span ref={anchor} class="cover-pending" aria-hidden="true" />;
}
