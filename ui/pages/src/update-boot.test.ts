// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bootUpdatePage, type UpdateBootDeps } from './update-boot';

/** Start dependencies that write each step into `log`; the wait and the frame end when the test says. */
function harness(options: { root?: boolean; settle?: () => Promise<void>; mount?: () => void } = {}) {
  const log: string[] = [];
  let settle = () => {};
  let frame = () => {};
  const deps: UpdateBootDeps<string> = {
    findElement: (id) => (options.root === false ? null : `#${id}`),
    mount: (root) => {
      log.push(`mount ${root}`);
      options.mount?.();
    },
    settle: () => {
      log.push('settle');
      return options.settle?.() ?? new Promise<void>((resolve) => (settle = resolve));
    },
    nextFrame: () => {
      log.push('frame requested');
      return new Promise<void>((resolve) => (frame = resolve));
    },
    showWindow: async () => {
      log.push('show');
    },
  };
  const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { log, deps, settled: async () => (settle(), await turn()), drawFrame: async () => (frame(), await turn()) };
}

describe('bootUpdatePage', () => {
  it('mounts, waits until drawn, and shows the window only in the next frame after that', async () => {
    const { log, deps, settled, drawFrame } = harness();
    const boot = bootUpdatePage(deps);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['mount #app', 'settle']);
    await settled();
    expect(log).toEqual(['mount #app', 'settle', 'frame requested']);
    await drawFrame();
    await expect(boot).resolves.toBeUndefined();
    expect(log).toEqual(['mount #app', 'settle', 'frame requested', 'show']);
  });

  it('shows the window in the next frame also when the wait fails', async () => {
    const { log, deps, drawFrame } = harness({ settle: () => Promise.reject(new Error('fonts')) });
    const boot = bootUpdatePage(deps);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['mount #app', 'settle', 'frame requested']);
    await drawFrame();
    await expect(boot).resolves.toBeUndefined();
    expect(log.at(-1)).toBe('show');
  });

  it('shows the window in the next frame also when the view fails to render, then rejects with the fault', async () => {
    const { log, deps, drawFrame } = harness({
      mount: () => {
        throw new Error('render');
      },
    });
    const boot = bootUpdatePage(deps);
    const rejected = expect(boot).rejects.toThrow('render');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['mount #app', 'frame requested']);
    await drawFrame();
    await rejected;
    expect(log.at(-1)).toBe('show');
  });

  it('stops without "#app": nothing mounted, the window stays hidden', async () => {
    const { log, deps } = harness({ root: false });
    await expect(bootUpdatePage(deps)).rejects.toThrow('#app fehlt in update.html');
    expect(log).toEqual([]);
  });
});
