// Where the keyboard focus goes when the page replaces what held it: a new view takes it to its
// heading, and a block whose control was replaced by the store's change gives it to its new first
// control, so keyboard and screen-reader users are never dropped on the page body.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

const controls = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/**
 * Focuses `element` without scrolling. An element that takes no focus by itself is made
 * focusable by script only (tabindex -1); headings and views focused so show no focus ring, a
 * block does (see AppShell.css and base.css).
 */
function focusQuietly(element: HTMLElement): void {
  if (element.tabIndex < 0 && !element.hasAttribute('tabindex')) element.setAttribute('tabindex', '-1');
  element.focus({ preventScroll: true });
}

/** Moves the focus to the view's heading (its first h1, else its first h2 or h3), else to the view itself. */
export function focusViewHeading(view: HTMLElement): void {
  focusQuietly(view.querySelector<HTMLElement>('h1') ?? view.querySelector<HTMLElement>('h2, h3') ?? view);
}

function firstControl(block: HTMLElement): HTMLElement | null {
  for (const element of Array.from(block.querySelectorAll<HTMLElement>(controls))) {
    if (!(element as HTMLButtonElement).disabled) return element;
  }
  return null;
}

/** Whether the focus is nowhere in particular: on the body, or on an element that left the page. */
function focusDropped(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/**
 * For the element of a block whose content a render may replace: when a render removes the
 * control that had the focus, the block's first control takes it (the block itself when it has
 * none left, until a render gives it one). A focus that moved elsewhere is left alone.
 */
export function useFocusKeeper<T extends HTMLElement>(): RefObject<T> {
  const block = useRef<T>(null);
  // Read while rendering, before the render changes the block.
  const active = document.activeElement;
  const hadFocus = block.current !== null && active !== null && block.current.contains(active);
  useLayoutEffect(() => {
    const element = block.current;
    if (!hadFocus || !element) return;
    // The block holds the focus itself only while it had no control to hand it to.
    const onBlock = document.activeElement === element;
    if (!onBlock && !focusDropped()) return;
    const control = firstControl(element);
    if (control) focusQuietly(control);
    else if (!onBlock) focusQuietly(element);
  });
  return block;
}
