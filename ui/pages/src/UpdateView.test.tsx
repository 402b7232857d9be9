import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/preact';
import { fakeBridge, type FakeBridge } from './fake-bridge';

// The view follows the core's events only inside the launcher, which host.ts decides when it
// loads; so each case loads the view afresh under its own bridge.
async function renderUpdateView(fake?: FakeBridge) {
  vi.resetModules();
  (window as { __FORGE__?: unknown }).__FORGE__ = fake?.bridge;
  const { UpdateView } = await import('./UpdateView');
  const view = render(<UpdateView />);
  await act(() => new Promise((r) => setTimeout(r, 0)));
  const bar = view.getByRole('progressbar', { name: 'Fortschritt des Updates' });
  return { ...view, bar, fill: bar.firstElementChild as HTMLElement, label: view.container.querySelector('.update-label')! };
}

afterEach(() => {
  cleanup();
  delete (window as { __FORGE__?: unknown }).__FORGE__;
});

describe('UpdateView', () => {
  it('shows the title and, before any event, a travelling bar without a value and an empty label', async () => {
    const fake = fakeBridge('update');
    const { getByRole, bar, fill, label } = await renderUpdateView(fake);
    expect(getByRole('heading').textContent).toBe('Tolvara wird aktualisiert …');
    expect(bar.getAttribute('aria-valuemin')).toBe('0');
    expect(bar.getAttribute('aria-valuemax')).toBe('100');
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(fill.classList.contains('travelling')).toBe(true);
    expect(label.textContent).toBe('');
    expect(label.getAttribute('aria-live')).toBe('polite');
    expect(fake.calls).toEqual(['listen:update-progress']);
  });

  it('fills the track by the fraction, not rounded, and reports it rounded', async () => {
    const fake = fakeBridge('update');
    const { bar, fill, label } = await renderUpdateView(fake);
    const cases = [
      { fraction: 0.5, width: '50%', value: '50', text: '1,2 von 2,4 MB' },
      { fraction: 0.123, width: '12.3%', value: '12', text: '0,3 von 2,4 MB' },
      { fraction: 0.125, width: '12.5%', value: '13', text: '0,3 von 2,4 MB' },
      { fraction: 1, width: '100%', value: '100', text: '2,4 von 2,4 MB' },
    ];
    for (const c of cases) {
      act(() => fake.emit('update-progress', { fraction: c.fraction, label: c.text }));
      expect(fill.style.width, String(c.fraction)).toBe(c.width);
      expect(fill.classList.contains('travelling')).toBe(false);
      expect(bar.getAttribute('aria-valuenow'), String(c.fraction)).toBe(c.value);
      expect(label.textContent).toBe(c.text);
    }
  });

  it('travels again and drops the value when the total becomes unknown; an empty label keeps its line', async () => {
    const fake = fakeBridge('update');
    const { bar, fill, label } = await renderUpdateView(fake);
    act(() => fake.emit('update-progress', { fraction: 0.4, label: '4 von 10 MB' }));
    act(() => fake.emit('update-progress', { fraction: null, label: '' }));
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(fill.classList.contains('travelling')).toBe(true);
    expect(fill.style.width).toBe('');
    // The empty line stays, and the page's style sheet keeps it one and a half lines high.
    expect(label.isConnected).toBe(true);
    expect(label.textContent).toBe('');
    const sheet = document.head.appendChild(document.createElement('style'));
    sheet.textContent = readFileSync(`${import.meta.dirname}/update.css`, 'utf8');
    const heights = Array.from(sheet.sheet!.cssRules)
      .filter((rule): rule is CSSStyleRule => rule instanceof CSSStyleRule && label.matches(rule.selectorText))
      .map((rule) => rule.style.minHeight)
      .filter(Boolean);
    sheet.remove();
    expect(heights).toEqual(['1.5em']);
    act(() => fake.emit('update-progress', { fraction: null, label: '12,5 MB' }));
    expect(label.textContent).toBe('12,5 MB');
  });

  it('stops listening when it goes away', async () => {
    const fake = fakeBridge('update');
    const { unmount } = await renderUpdateView(fake);
    expect(fake.listening('update-progress')).toBe(1);
    unmount();
    expect(fake.listening('update-progress')).toBe(0);
  });

  it('outside the launcher registers nothing and keeps travelling', async () => {
    const { bar, fill, label } = await renderUpdateView(undefined);
    expect(bar.hasAttribute('aria-valuenow')).toBe(false);
    expect(fill.classList.contains('travelling')).toBe(true);
    expect(label.textContent).toBe('');
  });
});
