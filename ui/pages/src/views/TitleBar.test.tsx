import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { accountStatus, catalogGame } from '../store/fixtures';
import { TitleBar } from './TitleBar';
import { change, renderWithStore, startStore } from './test-support';

// The window side of the host, as the page sees it inside the launcher.
const windowHost = vi.hoisted(() => ({
  inside: false,
  maximized: false,
  resized: [] as (() => void)[],
  unsubscribed: 0,
}));

vi.mock('../host', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../host')>()),
  get insideHost() {
    return windowHost.inside;
  },
  minimizeWindow: vi.fn(async () => {}),
  toggleMaximizeWindow: vi.fn(async () => {}),
  closeWindow: vi.fn(async () => {}),
  isWindowMaximized: vi.fn(async () => windowHost.maximized),
  onWindowResized: vi.fn(async (handler: () => void) => {
    windowHost.resized.push(handler);
    return () => {
      windowHost.unsubscribed += 1;
    };
  }),
}));

afterEach(() => {
  cleanup();
  Object.assign(windowHost, { inside: false, maximized: false, resized: [], unsubscribed: 0 });
});

const games = ['a', 'b', 'c', 'd'].map((id) => catalogGame(id));
const badge = () => screen.getByRole('button', { name: /^Downloads/ }).querySelector('.badge')?.textContent ?? null;

describe('TitleBar', () => {
  it('shows only the brand while signed out', async () => {
    const { store } = await startStore({ account: accountStatus({ signedIn: false, online: false }), catalogOffline: true });
    const { container } = renderWithStore(store, <TitleBar />);
    expect(container.textContent).toBe('TolvaraForge');
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it('navigates by its tabs and marks the active one', async () => {
    const { store } = await startStore({ catalog: games });
    renderWithStore(store, <TitleBar />);
    const nav = screen.getByRole('navigation', { name: 'Hauptbereiche' });
    const tabs = within(nav).getAllByRole('button');
    expect(tabs.map((tab) => tab.textContent)).toEqual(['Shop', 'Bibliothek', 'Erfolge', 'Downloads']);

    const current = () => tabs.filter((tab) => tab.getAttribute('aria-current') === 'page').map((tab) => tab.textContent);
    expect(current()).toEqual(['Shop']);
    await change(() => store.navigate({ name: 'shop-game', gameId: 'a' }));
    expect(current()).toEqual(['Shop']);
    await change(() => fireEvent.click(tabs[2]));
    expect(store.route.value).toEqual({ name: 'achievements' });
    expect(current()).toEqual(['Erfolge']);
    expect(tabs[2].classList.contains('active')).toBe(true);
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'mara' })));
    expect(store.route.value).toEqual({ name: 'profile' });
    expect(current()).toEqual([]);
  });

  it('counts every download that is not finished', async () => {
    const { host, store } = await startStore({ catalog: games });
    renderWithStore(store, <TitleBar />);
    expect(badge()).toBeNull();

    await change(async () => {
      for (const id of ['a', 'b', 'c', 'd']) store.install(id);
      store.pause('d');
      await host.reject('install_game', 'Dateifehler: voll');
    });
    // a failed, b downloading, c queued, d paused
    expect(store.downloads.value.map((item) => item.state)).toEqual(['paused', 'queued', 'downloading', 'failed']);
    expect(badge()).toBe('4');

    await change(() => host.answer('install_game', { gameId: 'b', version: '1.0.0', installedAt: '', packFile: '', runtime: '' }));
    expect(badge()).toBe('3');

    await change(async () => {
      store.cancel('a');
      store.cancel('d');
      await host.answer('install_game', { gameId: 'c', version: '1.0.0', installedAt: '', packFile: '', runtime: '' });
    });
    expect(store.downloads.value.map((item) => item.state)).toEqual(['done', 'done']);
    expect(badge()).toBeNull();
  });

  it('writes a count of a thousand or more as a German number', async () => {
    const many = Array.from({ length: 1234 }, (_, i) => catalogGame(`g${i}`));
    const { store } = await startStore({ catalog: many });
    renderWithStore(store, <TitleBar />);
    await change(() => many.forEach((game) => store.install(game.id)));
    expect(badge()).toBe('1.234');
  });

  it.each([
    ['mara', 'M', 'mara'],
    [null, '?', 'Profil'],
    ['', '?', 'Profil'],
    ['ärger', 'Ä', 'ärger'],
  ])('shows the account %j as avatar "%s" and name "%s"', async (username, initial, name) => {
    const { container, ...view } = renderWithStore((await startStore({ account: accountStatus({ username }) })).store, <TitleBar />);
    expect(container.querySelector('.profile .avatar')!.textContent).toBe(initial);
    expect(view.getByRole('button', { name }).classList.contains('profile')).toBe(true);
  });

  it.each([
    [false, false, null],
    [true, false, 'Keine Verbindung zum Tolvara-Server. Spielzeit wird gesendet, sobald du wieder online bist.'],
    [false, true, 'Der Shop konnte nicht aktualisiert werden. Du siehst den zuletzt geladenen Stand.'],
    [true, true, 'Keine Verbindung zum Tolvara-Server. Spielzeit wird gesendet, sobald du wieder online bist.'],
  ])('server offline %s, catalog offline %s: chip hint %j', async (serverOffline, catalogOffline, hint) => {
    const { store } = await startStore({ account: accountStatus({ online: !serverOffline }), catalogOffline });
    const { container } = renderWithStore(store, <TitleBar />);
    const chips = Array.from(container.querySelectorAll<HTMLElement>('.sample'));
    expect(chips.map((chip) => [chip.textContent, chip.getAttribute('title')])).toEqual(hint ? [['Offline', hint]] : []);
    // The keyboard reaches the chip, and a screen reader reads the hint as its description.
    for (const chip of chips) {
      expect(chip.tabIndex).toBe(0);
      const description = document.getElementById(chip.getAttribute('aria-describedby') ?? '');
      expect(description?.textContent).toBe(hint);
      expect(description?.getAttribute('role')).toBe('tooltip');
    }
  });

  it('has no window buttons outside the launcher', async () => {
    renderWithStore((await startStore()).store, <TitleBar />);
    expect(screen.queryByRole('button', { name: 'Schließen' })).toBeNull();
  });

  it('drives the window inside the launcher and follows its maximised state', async () => {
    const host = await import('../host');
    windowHost.inside = true;
    const { store } = await startStore({ account: accountStatus({ signedIn: false }) });
    let view!: ReturnType<typeof renderWithStore>;
    await change(() => {
      view = renderWithStore(store, <TitleBar />);
    });
    const names = () => view.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(names()).toEqual(['Minimieren', 'Maximieren', 'Schließen']);

    windowHost.maximized = true;
    await change(() => windowHost.resized.forEach((handler) => handler()));
    expect(names()).toEqual(['Minimieren', 'Verkleinern', 'Schließen']);

    fireEvent.click(view.getByRole('button', { name: 'Minimieren' }));
    fireEvent.click(view.getByRole('button', { name: 'Verkleinern' }));
    fireEvent.click(view.getByRole('button', { name: 'Schließen' }));
    expect([host.minimizeWindow, host.toggleMaximizeWindow, host.closeWindow].map((fn) => vi.mocked(fn).mock.calls.length)).toEqual([1, 1, 1]);
    expect(view.getByRole('button', { name: 'Schließen' }).classList.contains('close')).toBe(true);

    view.unmount();
    expect(windowHost.unsubscribed).toBe(1);
  });

  it('marks the bar, brand, wordmark and spacer as drag region, and nothing that is pressed for an action', async () => {
    windowHost.inside = true;
    const { container } = renderWithStore((await startStore({ account: accountStatus({ online: false }) })).store, <TitleBar />);
    const dragging = Array.from(container.querySelectorAll('[data-forge-drag-region]')).map((el) => el.className || el.textContent);
    expect(dragging).toEqual(['titlebar', 'brand', 'wordmark', 'forge', 'spacer']);
    for (const el of Array.from(container.querySelectorAll('button, .sample'))) expect(el.closest('[data-forge-drag-region]:not(.titlebar)')).toBeNull();
  });
});
