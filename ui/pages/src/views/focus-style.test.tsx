// The focus ring of what the page focuses by script: none on a view's heading (or the view
// itself) after a change of view, the controls' ring on a block that holds the focus while it has
// no control. Checked on the real style sheets.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// The sheets' own imports are left out: the tokens come first by hand, the font faces play no part.
function sheet(path: string): string {
  return readFileSync(new URL(path, import.meta.url), 'utf8').replace(/^@import .*$/gm, '');
}

let style: HTMLStyleElement;

beforeAll(() => {
  style = document.createElement('style');
  style.textContent = sheet('../design/tokens.css') + sheet('../design/base.css') + sheet('./AppShell.css');
  document.head.append(style);
});

afterAll(() => style.remove());

describe('focus set by script', () => {
  it.each([
    ['a view heading', 'none', '<h1 tabindex="-1">Downloads</h1>', 'h1'],
    ['a section heading', 'none', '<h2 tabindex="-1">Erfolge</h2>', 'h2'],
    ['the view without a heading', 'none', '', '.content-view'],
    ['an action block without a control', 'solid', '<div class="action" tabindex="-1">Wird entpackt …</div>', '.action'],
  ])('%s: outline %s', (_what, outline, inner, selector) => {
    document.body.innerHTML = `<main class="content"><div class="content-view" tabindex="-1">${inner}</div></main>`;
    const element = document.querySelector<HTMLElement>(selector)!;
    element.focus();
    expect(document.activeElement).toBe(element);
    expect(getComputedStyle(element).outlineStyle).toBe(outline);
  });
});
