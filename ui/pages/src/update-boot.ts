// The update page's start. The update window is created hidden; the page shows it once it has
// drawn with its fonts. Everything the start touches is handed in, so tests run it without a
// window.
export interface UpdateBootDeps<Root> {
  /** The document's element with that id, or null. */
  findElement(id: string): Root | null;
  /** Renders the update view into the element. */
  mount(root: Root): void;
  /** Resolves once pending view updates are applied and the document's fonts have loaded. */
  settle(): Promise<void>;
  /** Resolves in the next animation frame. */
  nextFrame(): Promise<void>;
  /** Shows the window, then focuses it. */
  showWindow(): Promise<void>;
}

/**
 * Mounts the update view, waits until it has drawn, and shows the window in the next frame,
 * also when the wait failed. Rejects with "#app fehlt in update.html" (nothing mounted, window
 * hidden) when the page has no element "app".
 */
export async function bootUpdatePage<Root>(deps: UpdateBootDeps<Root>): Promise<void> {
  const root = deps.findElement('app');
  if (root === null) throw new Error('#app fehlt in update.html');
  deps.mount(root);
  try {
    await deps.settle();
  } catch {
    // The window is shown all the same: the update goes on behind it.
  }
  await deps.nextFrame();
  await deps.showWindow();
}
