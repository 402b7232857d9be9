import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/preact';
import { Icon } from './Icon';
import { iconPaths, type IconName } from './icons';

afterEach(cleanup);

function svgOf(node: preact.JSX.Element) {
  return render(node).container.querySelector('svg')!;
}

describe('Icon', () => {
  it('draws the named path in the current colour, unfilled, 18 px with line width 1.8 by default', () => {
    const svg = svgOf(<Icon name="play" />);
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('width')).toBe('18');
    expect(svg.getAttribute('height')).toBe('18');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('stroke')).toBe('currentColor');
    expect(svg.getAttribute('stroke-width')).toBe('1.8');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('stroke-linejoin')).toBe('round');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(iconPaths.play);
    expect(svg.style.flexShrink).toBe('0');
    expect(svg.style.display).toBe('block');
  });

  it('filled draws the same path filled with the current colour', () => {
    const svg = svgOf(<Icon name="play" filled size={14} stroke={2} />);
    expect(svg.getAttribute('fill')).toBe('currentColor');
    expect(svg.getAttribute('width')).toBe('14');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(iconPaths.play);
  });

  it('an unknown name draws nothing but keeps its size', () => {
    for (const name of ['nope', 'toString', '']) {
      const svg = svgOf(<Icon name={name as IconName} size={22} />);
      expect(svg.querySelector('path'), name).toBeNull();
      expect(svg.getAttribute('width')).toBe('22');
      expect(svg.getAttribute('height')).toBe('22');
      cleanup();
    }
  });
});
