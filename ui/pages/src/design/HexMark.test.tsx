import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/preact';
import { HexMark } from './HexMark';

afterEach(cleanup);

describe('HexMark', () => {
  it('is a 32 × 32 drawing at 26 px, hidden from assistive technology', () => {
    const svg = render(<HexMark />).container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 32 32');
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['26', '26']);
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('fill')).toBe('none');
  });

  it('draws the hexagon outline, the ring and the dot in the accent green', () => {
    const svg = render(<HexMark size={28} />).container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('28');
    const attrs = (el: Element) => Object.fromEntries(Array.from(el.attributes, (a) => [a.name, a.value]));
    expect(Array.from(svg.children, (el) => [el.tagName.toLowerCase(), attrs(el)])).toEqual([
      ['path', { d: 'M16 3 27 9.3v13.4L16 29 5 22.7V9.3z', stroke: '#34d399', 'stroke-width': '1.8', 'stroke-opacity': '0.9', 'stroke-linejoin': 'round' }],
      ['circle', { cx: '16', cy: '16', r: '6.4', stroke: '#34d399', 'stroke-opacity': '0.4', 'stroke-width': '1.2', fill: 'none' }],
      ['circle', { cx: '16', cy: '16', r: '3.6', fill: '#34d399' }],
    ]);
  });
});
