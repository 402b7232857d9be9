import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge } from './fake-bridge';

// host.ts reads the bridge once when it loads, so every case loads it afresh.
async function loadHost(bridge?: unknown) {
  vi.resetModules();
  (window as { __FORGE__?: unknown }).__FORGE__ = bridge;
  return import('./host');
}

afterEach(() => {
  delete (window as { __FORGE__?: unknown }).__FORGE__;
});

describe('window operations outside the launcher', () => {
  it('do nothing and ask nothing, also of a global that is not the launcher bridge', async () => {
    const fake = fakeBridge();
    const host = await loadHost({ ...fake.bridge, inside: false });
    expect(host.insideHost).toBe(false);
    expect(await host.isWindowMaximized()).toBe(false);
    await host.showWindow();
    await host.minimizeWindow();
    await host.toggleMaximizeWindow();
    await host.closeWindow();
    const stop = await host.onWindowResized(() => {});
    expect(stop()).toBeUndefined();
    expect(fake.calls).toEqual([]);
    await expect(host.invoke('account_status')).rejects.toBe('Diese Seite läuft nicht in Tolvara Forge.');
  });

  it('work without any bridge at all', async () => {
    const host = await loadHost(undefined);
    expect(host.insideHost).toBe(false);
    expect(host.windowLabel).toBeNull();
    expect(await host.isWindowMaximized()).toBe(false);
    await expect(host.showWindow()).resolves.toBeUndefined();
    const stop = await host.onWindowResized(() => {});
    expect(stop()).toBeUndefined();
  });
});

describe('window operations inside the launcher', () => {
  it('showWindow asks for the focus only once the window has been shown', async () => {
    const fake = fakeBridge('update');
    const host = await loadHost(fake.bridge);
    expect(host.insideHost).toBe(true);
    const release = fake.hold('show');
    const done = host.showWindow();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls).toEqual(['window:show']);
    release();
    await done;
    expect(fake.calls).toEqual(['window:show', 'window:setFocus']);
  });

  it('a refused show leaves the focus alone and is not raised', async () => {
    const fake = fakeBridge();
    const host = await loadHost(fake.bridge);
    const release = fake.hold('show');
    const done = host.showWindow();
    release(true);
    await expect(done).resolves.toBeUndefined();
    expect(fake.calls).toEqual(['window:show']);
  });

  it('pass the other operations and the maximised state through; a failed read yields false', async () => {
    const fake = fakeBridge();
    const host = await loadHost(fake.bridge);
    await host.minimizeWindow();
    await host.toggleMaximizeWindow();
    await host.closeWindow();
    expect(await host.isWindowMaximized()).toBe(true);
    fake.hold('isMaximized')(true);
    expect(await host.isWindowMaximized()).toBe(false);
    expect(fake.calls).toEqual(['window:minimize', 'window:toggleMaximize', 'window:close', 'window:isMaximized', 'window:isMaximized']);
  });

  it('onWindowResized delivers the new sizes until its subscription ends', async () => {
    const fake = fakeBridge();
    const host = await loadHost(fake.bridge);
    const sizes: unknown[] = [];
    const stop = await host.onWindowResized((size) => sizes.push(size));
    fake.emit('window-resized', { width: 1000, height: 700 });
    stop();
    fake.emit('window-resized', { width: 1200, height: 800 });
    expect(sizes).toEqual([{ width: 1000, height: 700 }]);
  });
});

describe('loadFonts', () => {
  afterEach(() => {
    delete (document as { fonts?: unknown }).fonts;
  });

  it('asks every declared font to load, and a font that fails to load is no unhandled failure', async () => {
    const host = await loadHost(undefined);
    const asked: string[] = [];
    const face = (family: string, fails: boolean) => ({
      family,
      load: () => {
        asked.push(family);
        return fails ? Promise.reject(new Error('kaputt')) : Promise.resolve();
      },
    });
    const faces = [face('Bricolage Grotesque', false), face('JetBrains Mono', true)];
    Object.defineProperty(document, 'fonts', {
      configurable: true,
      value: { forEach: (callback: (f: unknown) => void) => faces.forEach(callback) },
    });
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      host.loadFonts();
      await new Promise((r) => setTimeout(r, 0));
      expect(asked).toEqual(['Bricolage Grotesque', 'JetBrains Mono']);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });

  it('does nothing where the document has no font loading interface', async () => {
    const host = await loadHost(undefined);
    expect((document as { fonts?: unknown }).fonts).toBeUndefined();
    expect(() => host.loadFonts()).not.toThrow();
  });
});
