// The update page's start. The update window is created hidden; the page shows it once it has
// drawn with its fonts. Everything the start touches is handed in, so tests run it without a
// window.
import type { BootDeps } from './store/boot';

/** What the update page's start touches: as for the main page, `mount` renders the update view. */
export type UpdateBootDeps<Root> = Pick<BootDeps<Root>, 'findElement' | 'mount' | 'settle' | 'nextFrame' | 'showWindow'>;

/**
 * Mounts the update view, waits until it has drawn, and shows the window in the next frame,
 * also when the wait failed, and also when the view failed to render (then it rejects with that
 * fault once the window is shown). Rejects with "#app fehlt in update.html" (nothing mounted,
 * window hidden) when the page has no element "app".
 */
export async function bootUpdatePage<Root>(deps: UpdateBootDeps<Root>): Promise<void> {
  const root = deps.findElement('app');
  if (root === null) throw new Error('#app fehlt in update.html');
  try {
    deps.mount(root);
    await deps.settle().catch(() => {
      // The window is shown all the same: the update goes on behind it.
    });
  } finally {
    // Shown whatever happened above, so the update never runs on in a hidden window.
    await deps.nextFrame();
    await deps.showWindow();
  }
}
