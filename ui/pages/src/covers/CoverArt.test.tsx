import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/preact';
import type { CatalogGame } from '../store/types';
import { CoverArt } from './CoverArt';
import { coverLayout } from './layout';

function game(id: string, palette: [string, string] = ['#ff7a1a', '#7a5cff']): CatalogGame {
  return {
    id,
    name: id,
    tagline: '',
    description: '',
    status: 'available',
    version: '1.0.0',
    sizeBytes: 0,
    tags: [],
    palette,
    achievements: [],
    releaseNotes: [],
  };
}

function attributes(element: Element | null | undefined): Record<string, string> {
  const result: Record<string, string> = {};
  for (const attribute of Array.from(element?.attributes ?? [])) result[attribute.name] = attribute.value;
  return result;
}

function gradientBase(svg: SVGSVGElement): string {
  return svg.querySelector('radialGradient')!.id.replace(/-a$/, '');
}

afterEach(cleanup);

describe('CoverArt', () => {
  it('draws the id abc element by element', () => {
    const { container } = render(<CoverArt game={game('abc')} />);
    const svg = container.querySelector('svg')!;
    const layout = coverLayout('abc');
    const base = gradientBase(svg);
    expect(base).toMatch(/^cover-\d+$/);

    expect(attributes(svg)).toEqual({
      class: 'cover-art',
      viewBox: '0 0 640 360',
      preserveAspectRatio: 'xMidYMid slice',
      'aria-hidden': 'true',
    });
    const children = Array.from(svg.children);
    expect(children.map((child) => child.tagName.toLowerCase())).toEqual([
      'defs',
      'rect',
      'rect',
      'rect',
      ...layout.cells.map(() => 'polygon'),
      'polygon',
      'polygon',
    ]);

    const [centre, corner] = Array.from(children[0].children);
    expect(attributes(centre)).toEqual({
      id: `${base}-a`,
      r: '0.6',
      cx: String(457.4962998344563 / 640),
      cy: String(192.5584342214279 / 360),
    });
    expect(Array.from(centre.children).map(attributes)).toEqual([
      { offset: '0', 'stop-color': '#ff7a1a', 'stop-opacity': '0.6' },
      { offset: '1', 'stop-color': '#ff7a1a', 'stop-opacity': '0' },
    ]);
    expect(attributes(corner)).toEqual({
      id: `${base}-b`,
      r: '0.55',
      cx: '23.43543233233504%',
      cy: '83.74142633751035%',
    });
    expect(Array.from(corner.children).map(attributes)).toEqual([
      { offset: '0', 'stop-color': '#7a5cff', 'stop-opacity': '0.4' },
      { offset: '1', 'stop-color': '#7a5cff', 'stop-opacity': '0' },
    ]);

    expect(children.slice(1, 4).map(attributes)).toEqual([
      { width: '640', height: '360', fill: '#0c0c11' },
      { width: '640', height: '360', fill: `url(#${base}-b)` },
      { width: '640', height: '360', fill: `url(#${base}-a)` },
    ]);

    const cells = children.slice(4, 4 + layout.cells.length).map(attributes);
    expect(cells[0]).toEqual({
      points: '457.5,-42.4 484.3,-26.9 484.3,4.1 457.5,19.6 430.6,4.1 430.6,-26.9',
      'stroke-width': '1.5',
      stroke: '#ff7a1a',
      'stroke-opacity': '0.06428571428571433',
      fill: 'none',
      'fill-opacity': '0',
    });
    const filledIndex = layout.cells.findIndex((cell) => cell.filled);
    expect(cells[filledIndex]).toMatchObject({
      fill: '#ff7a1a',
      'fill-opacity': String(layout.cells[filledIndex].opacity * 0.5),
    });
    expect(cells.filter((cell) => cell.fill === '#ff7a1a')).toHaveLength(4);

    const [core, inner] = children.slice(-2).map(attributes);
    expect(core).toEqual({
      points: layout.core,
      fill: '#ff7a1a',
      'fill-opacity': '0.18',
      stroke: '#7a5cff',
      'stroke-width': '3',
    });
    expect(inner).toEqual({
      points: layout.coreInner,
      fill: 'none',
      stroke: '#ff7a1a',
      'stroke-opacity': '0.7',
      'stroke-width': '2',
    });
  });

  it('writes every number of the drawing without exponent', async () => {
    /** Every attribute value of the drawing that holds a number written with an exponent. */
    const exponents = (svg: Element) =>
      Array.from(svg.querySelectorAll('*'))
        .flatMap((element) => Array.from(element.attributes).map((attribute) => `${attribute.name}=${attribute.value}`))
        .filter((text) => /\d[eE][+-]?\d/.test(text));
    for (const id of ['abc', 'a', 'nebula-drift', 'x'.repeat(64), 'z9_-']) {
      const { container } = render(<CoverArt game={game(id)} />);
      expect(exponents(container.querySelector('svg')!), id).toEqual([]);
      cleanup();
    }

    // Numbers far smaller or larger than any id gives, where the script's own number text
    // would use an exponent: the cover loaded afresh over a layout that has them.
    vi.resetModules();
    vi.doMock('./layout', async (actual) => ({
      ...(await actual<typeof import('./layout')>()),
      coverLayout: () => ({
        cx: 0.000064,
        cy: 360,
        glowX: 1e21,
        glowY: 50,
        cells: [{ points: '0.0,0.0 1.0,1.0 2.0,2.0 3.0,3.0 4.0,4.0 5.0,5.0', opacity: 1e-7, filled: true }],
        core: '0.0,0.0 1.0,1.0 2.0,2.0 3.0,3.0 4.0,4.0 5.0,5.0',
        coreInner: '0.0,0.0 1.0,1.0 2.0,2.0 3.0,3.0 4.0,4.0 5.0,5.0',
      }),
    }));
    const { CoverArt: FreshCover } = await import('./CoverArt');
    vi.doUnmock('./layout');
    const { container } = render(<FreshCover game={game('abc')} />);
    const svg = container.querySelector('svg')!;
    expect(exponents(svg)).toEqual([]);
    const [centre, corner] = Array.from(svg.querySelectorAll('radialGradient'));
    expect(centre.getAttribute('cx')).toBe('0.0000001');
    expect(corner.getAttribute('cx')).toBe('1000000000000000000000%');
    const cell = svg.querySelectorAll('polygon')[0];
    expect([cell.getAttribute('stroke-opacity'), cell.getAttribute('fill-opacity')]).toEqual(['0.0000001', '0.00000005']);
  });

  it('gives the same id drawn twice two gradient bases and the same picture', () => {
    const { container } = render(
      <div>
        <CoverArt game={game('abc')} />
        <CoverArt game={game('abc')} />
      </div>,
    );
    const [one, two] = Array.from(container.querySelectorAll('svg'));
    const baseOne = gradientBase(one);
    const baseTwo = gradientBase(two);
    expect(baseOne).not.toBe(baseTwo);
    expect(Number(baseTwo.slice(6))).toBe(Number(baseOne.slice(6)) + 1);
    const ids = Array.from(container.querySelectorAll('[id]')).map((element) => element.id);
    expect(new Set(ids).size).toBe(4);
    const picture = (svg: SVGSVGElement, base: string) => svg.innerHTML.replaceAll(base, 'BASE');
    expect(picture(two, baseTwo)).toBe(picture(one, baseOne));
  });

  it('keeps its base for its life, recolours on a new palette and redraws on a new id', () => {
    const { container, rerender } = render(<CoverArt game={game('abc')} />);
    const svg = () => container.querySelector('svg')!;
    const base = gradientBase(svg());

    rerender(<CoverArt game={game('abc', ['#00ff00', '#0000ff'])} />);
    expect(gradientBase(svg())).toBe(base);
    expect(svg().querySelector('stop')!.getAttribute('stop-color')).toBe('#00ff00');
    expect(svg().querySelectorAll('polygon')).toHaveLength(coverLayout('abc').cells.length + 2);

    const other = coverLayout('nebula-drift');
    rerender(<CoverArt game={game('nebula-drift')} />);
    expect(gradientBase(svg())).toBe(base);
    expect(svg().querySelectorAll('polygon')).toHaveLength(other.cells.length + 2);
    expect(Array.from(svg().querySelectorAll('polygon')).at(-2)!.getAttribute('points')).toBe(other.core);
  });

  it('sets palette texts with markup characters as attribute values only', () => {
    const hostile = '"/><script>window.hit = 1</script><rect id="injected';
    const { container } = render(<CoverArt game={game('abc', [hostile, `red" onload="x`])} />);
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelector('#injected')).toBeNull();
    const svg = container.querySelector('svg')!;
    expect(svg.querySelectorAll('rect')).toHaveLength(3);
    expect(svg.querySelector('stop')!.getAttribute('stop-color')).toBe(hostile);
    expect(svg.querySelectorAll('polygon')[0].getAttribute('stroke')).toBe(hostile);
    const core = Array.from(svg.querySelectorAll('polygon')).at(-2)!;
    expect(core.getAttribute('stroke')).toBe(`red" onload="x`);
    expect(core.hasAttribute('onload')).toBe(false);
  });
});
