import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/preact';
import { catalogGame } from '../store/fixtures';
import { CoverWatcher, CoverWatcherContext, LazyCover } from './LazyCover';

/** Stands in for the browser's observer: the test says which elements came within reach. */
class FakeObserver {
  static made: FakeObserver[] = [];
  readonly watched = new Set<Element>();
  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeObserver.made.push(this);
  }
  observe(element: Element) {
    this.watched.add(element);
  }
  unobserve(element: Element) {
    this.watched.delete(element);
  }
  disconnect() {
    this.watched.clear();
  }
  reach(element: Element, isIntersecting = true) {
    this.callback([{ target: element, isIntersecting } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  FakeObserver.made = [];
});

function covers(watcher: CoverWatcher | null, count: number) {
  return render(
    <CoverWatcherContext.Provider value={watcher}>
      <div class="scroll">
        {Array.from({ length: count }, (_, index) => (
          <div key={index} class="box">
            <LazyCover game={catalogGame(`g${index}`)} />
          </div>
        ))}
      </div>
    </CoverWatcherContext.Provider>,
  );
}

describe('LazyCover', () => {
  it('draws covers once they come within reach of their scroll area, with one observer for all', () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const { container } = covers(new CoverWatcher(), 3);
    const boxes = Array.from(container.querySelectorAll('.box'));
    const drawn = () => boxes.map((box) => box.querySelector('svg.cover-art') !== null);
    expect(drawn()).toEqual([false, false, false]);

    const [observer] = FakeObserver.made;
    expect(FakeObserver.made).toHaveLength(1);
    expect(observer.options.root).toBe(container.querySelector('.scroll'));
    expect(observer.watched.size).toBe(3);

    const pending = boxes[2].querySelector('.cover-pending')!;
    act(() => observer.reach(pending, false));
    expect(drawn()).toEqual([false, false, false]);
    act(() => observer.reach(pending));
    expect(drawn()).toEqual([false, false, true]);
    expect(observer.watched.size).toBe(2);
  });

  it('draws at once without a watcher or without an observer in the browser', () => {
    const drawn = (container: Element) => container.querySelectorAll('svg.cover-art').length;
    expect(drawn(covers(null, 2).container)).toBe(2);
    cleanup();
    vi.stubGlobal('IntersectionObserver', undefined);
    expect(drawn(covers(new CoverWatcher(), 2).container)).toBe(2);
  });
});
