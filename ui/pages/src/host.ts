// The page side of the launcher's host, shared by both pages: commands, events and the
// operations of the page's own window. Outside the launcher (a plain browser) the window
// operations do nothing and commands and events are refused.

export type Unlisten = () => void;

export interface HostEvent<T> {
  event: string;
  payload: T;
}

export interface WindowApi {
  label: string;
  show(): Promise<null>;
  setFocus(): Promise<null>;
  minimize(): Promise<null>;
  toggleMaximize(): Promise<null>;
  close(): Promise<null>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<null>;
  onResized(handler: (size: { width: number; height: number }) => void): Promise<Unlisten>;
}

/** What the launcher injects as `window.__FORGE__` before any page script runs. */
export interface ForgeBridge {
  inside: true;
  label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<Unlisten>;
  window: WindowApi;
}

declare global {
  interface Window {
    __FORGE__?: ForgeBridge;
  }
}

// Read once: a page either runs in the launcher's window for its whole life or never does.
const bridge: ForgeBridge | undefined = window.__FORGE__?.inside === true ? window.__FORGE__ : undefined;
const outside = 'Diese Seite läuft nicht in Tolvara Forge.';

/** True when the page runs inside the launcher's window. */
export const insideHost: boolean = bridge !== undefined;
/** Label of the page's own window ("main", "update"), or null outside the launcher. */
export const windowLabel: string | null = bridge?.label ?? null;

/** Calls a command; resolves with its value, rejects with the German message text. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!bridge) return Promise.reject(outside);
  return bridge.invoke(command, args) as Promise<T>;
}

/** Subscribes to an event of the core; resolves with the function that ends the subscription. */
export function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
  if (!bridge) return Promise.reject(outside);
  return bridge.listen(event, handler as (event: HostEvent<unknown>) => void);
}

const ignore = () => {};

/** Shows the window and, once that is done, gives it the keyboard focus. */
export async function showWindow(): Promise<void> {
  if (!bridge) return;
  try {
    await bridge.window.show();
    await bridge.window.setFocus();
  } catch {
    // A refused or failed window operation changes nothing the user could act on.
  }
}

export async function minimizeWindow(): Promise<void> {
  if (bridge) await bridge.window.minimize().catch(ignore);
}

export async function toggleMaximizeWindow(): Promise<void> {
  if (bridge) await bridge.window.toggleMaximize().catch(ignore);
}

export async function closeWindow(): Promise<void> {
  if (bridge) await bridge.window.close().catch(ignore);
}

export async function isWindowMaximized(): Promise<boolean> {
  if (!bridge) return false;
  return bridge.window.isMaximized().catch(() => false);
}

export async function onWindowResized(handler: (size: { width: number; height: number }) => void): Promise<Unlisten> {
  if (!bridge) return ignore;
  return bridge.window.onResized(handler).catch(() => ignore);
}

/**
 * Resolves in the next animation frame. A hidden window draws no frames, so there the next
 * turn of the event loop stands in for it.
 */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (document.visibilityState === 'hidden') setTimeout(resolve, 0);
    else requestAnimationFrame(() => resolve());
  });
}

/**
 * Starts loading every font the page's style sheets declare. A font otherwise loads only once
 * some text is laid out with it, so the first view would wait for it.
 */
export function loadFonts(): void {
  try {
    document.fonts.forEach((face) => {
      face.load().catch(() => {});
    });
  } catch {
    // No font loading interface: fonts load as text needs them.
  }
}

/** Waits until pending view updates have been applied and the document's fonts have loaded. */
export async function settled(): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  try {
    await document.fonts.ready;
  } catch {
    // Fonts that fail to load fall back to the system's.
  }
}
