import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { accountStatus, catalogGame, libraryEntry } from '../store/fixtures';
import { AppShell } from './AppShell';
import { change, renderWithStore, startStore } from './test-support';

// Stand-ins for the routed views: each tells its props and which instance it is, and the
// library keeps a search text of its own.
const made = vi.hoisted(() => ({ count: 0 }));

vi.mock('./ShopView', () => ({ ShopView: () => <Stand name="shop" /> }));
vi.mock('./GamePage', () => ({ GamePage: ({ gameId }: { gameId: string }) => <Stand name={`game ${gameId}`} /> }));
vi.mock('./LibraryView', () => ({
  LibraryView: ({ gameId }: { gameId?: string }) => {
    const [search, setSearch] = useState('');
    return (
      <Stand name={`library ${gameId ?? '-'}`}>
        <input aria-label="Suche" value={search} onInput={(e) => setSearch(e.currentTarget.value)} />
      </Stand>
    );
  },
}));
vi.mock('./AchievementsView', () => ({ AchievementsView: () => <Stand name="achievements" /> }));
vi.mock('./DownloadsView', () => ({ DownloadsView: () => <Stand name="downloads" /> }));
vi.mock('./ProfileView', () => ({ ProfileView: () => <Stand name="profile" /> }));

function Stand({ name, children }: { name: string; children?: ComponentChildren }) {
  const [instance] = useState(() => ++made.count);
  return (
    <section data-view={name} data-instance={instance}>
      <h1>{name}</h1>
      {children}
    </section>
  );
}

beforeEach(() => {
  made.count = 0;
});
afterEach(cleanup);

const games = [catalogGame('a'), catalogGame('b')];
const library = [libraryEntry('a'), libraryEntry('b')];

/** What the content area shows: the view's name and instance, and whether its frame fades in. */
function content(container: Element) {
  const main = container.querySelector('main')!;
  const frames = Array.from(main.querySelectorAll(':scope > .content-view'));
  return frames.map((frame) => {
    const view = frame.querySelector('[data-view]');
    const name = view ? `${view.getAttribute('data-view')} #${view.getAttribute('data-instance')}` : frame.querySelector('form') ? 'login' : '?';
    return { name, fade: frame.classList.contains('fade-in') };
  });
}

describe('AppShell', () => {
  it('keeps the content empty until the store is ready, with a notice shown all the same', async () => {
    const { host, store } = await startStore({ notReady: true, catalog: games, library });
    const { container } = renderWithStore(store, <AppShell />);
    await change(() => store.showNotice('Etwas ging schief.'));
    expect(content(container)).toEqual([]);
    const main = container.querySelector('main')!;
    expect(main.querySelector('[role="alert"]')!.textContent).toContain('Etwas ging schief.');
    expect(container.querySelector('header.titlebar')).toBeTruthy();

    await change(() => host.answer('account_status', accountStatus()));
    await change(() => host.settle());
    expect(store.ready.value).toBe(true);
    // The first routed view after the start shows at once, the notice after it.
    expect(content(container)).toEqual([{ name: 'library - #1', fade: false }]);
    expect(main.lastElementChild!.getAttribute('role')).toBe('alert');
  });

  it('fades a view in only where it replaces another view, and re-creates it only for a new key', async () => {
    const { store } = await startStore({ catalog: games, library });
    const { container } = renderWithStore(store, <AppShell />);
    expect(content(container)).toEqual([{ name: 'library - #1', fade: false }]);

    await change(() => store.navigate({ name: 'shop-game', gameId: 'a' }));
    expect(content(container)).toEqual([{ name: 'game a #2', fade: true }]);
    await change(() => store.navigate({ name: 'shop-game', gameId: 'b' }));
    expect(content(container)).toEqual([{ name: 'game b #3', fade: true }]);

    await change(() => store.navigate({ name: 'library', gameId: 'a' }));
    expect(content(container)).toEqual([{ name: 'library a #4', fade: true }]);
    await change(() => fireEvent.input(screen.getByLabelText('Suche'), { target: { value: 'ste' } }));
    await change(() => store.navigate({ name: 'library', gameId: 'b' }));
    expect(content(container)).toEqual([{ name: 'library b #4', fade: true }]);
    expect((screen.getByLabelText('Suche') as HTMLInputElement).value).toBe('ste');

    await change(() => store.navigate({ name: 'shop' }));
    await change(() => store.navigate({ name: 'library' }));
    expect(content(container)).toEqual([{ name: 'library b #6', fade: true }]);
    expect((screen.getByLabelText('Suche') as HTMLInputElement).value).toBe('');

    for (const [name, shown] of [
      ['achievements', 'achievements #7'],
      ['downloads', 'downloads #8'],
      ['profile', 'profile #9'],
    ] as const) {
      await change(() => store.navigate({ name }));
      expect(content(container)).toEqual([{ name: shown, fade: true }]);
    }
  });

  it('fades the sign-in form in whenever it takes the content, and shows the first view after signing in at once', async () => {
    const { host, store } = await startStore({ catalog: games, account: accountStatus({ signedIn: false, username: null }) });
    const { container } = renderWithStore(store, <AppShell />);
    expect(content(container)).toEqual([{ name: 'login', fade: true }]);

    // The core tells of the sign-in before it answers; the library is read after the answer.
    host
      .respond('login', () => {
        host.emit('account-changed', accountStatus());
        return accountStatus();
      })
      .hold('get_library');
    const email = () => screen.getByLabelText('E-Mail') as HTMLInputElement;
    await change(() => {
      fireEvent.input(email(), { target: { value: 'mara@example.org' } });
      fireEvent.input(screen.getByLabelText('Passwort'), { target: { value: 'geheim' } });
    });
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Anmelden' })));
    await change(() => host.settle());
    // Until the library is in, the form stays: the shop of the old route never shows.
    expect(host.pending('get_library')).toHaveLength(1);
    expect(content(container)).toEqual([{ name: 'login', fade: true }]);
    await change(() => host.answer('get_library', library));
    expect(content(container)).toEqual([{ name: 'library - #1', fade: false }]);

    // Signed out by the core: a fresh form with empty fields.
    await change(() => host.emit('account-changed', accountStatus({ signedIn: false })));
    expect(content(container)).toEqual([{ name: 'login', fade: true }]);
    expect(email().value).toBe('');
  });

  it('takes the focus to the heading of a view that replaces another, never to the first one', async () => {
    const { host, store } = await startStore({ notReady: true, catalog: games, library });
    const { container } = renderWithStore(store, <AppShell />);
    await change(() => host.answer('account_status', accountStatus()));
    await change(() => host.settle());
    const focused = () => (document.activeElement === document.body ? 'body' : document.activeElement?.textContent);
    // The first view after the start leaves the focus alone.
    expect(content(container)).toEqual([{ name: 'library - #1', fade: false }]);
    expect(focused()).toBe('body');

    // A tab opens its view with the focus on the view's heading, focusable by script only.
    const tab = screen.getByRole('button', { name: 'Downloads' });
    tab.focus();
    await change(() => fireEvent.click(tab));
    const heading = screen.getByRole('heading', { level: 1 });
    expect(focused()).toBe('downloads');
    expect(heading.getAttribute('tabindex')).toBe('-1');

    await change(() => store.navigate({ name: 'shop-game', gameId: 'a' }));
    expect(focused()).toBe('game a');

    // Another game in the library keeps the view, and the focus where it is.
    await change(() => store.navigate({ name: 'library', gameId: 'a' }));
    screen.getByLabelText('Suche').focus();
    await change(() => store.navigate({ name: 'library', gameId: 'b' }));
    expect(document.activeElement).toBe(screen.getByLabelText('Suche'));

    // Signed out: the sign-in form's heading; signed in again: the view's heading.
    await change(() => host.emit('account-changed', accountStatus({ signedIn: false })));
    expect(focused()).toBe('Anmelden');
    host.respond('login', accountStatus()).respond('get_library', library);
    await change(() => {
      fireEvent.input(screen.getByLabelText('E-Mail'), { target: { value: 'mara@example.org' } });
      fireEvent.input(screen.getByLabelText('Passwort'), { target: { value: 'geheim' } });
    });
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Anmelden' })));
    await change(() => host.settle());
    expect(content(container)).toEqual([{ name: 'library - #5', fade: false }]);
    expect(focused()).toBe('library -');
  });

  it('shows nothing for a route it does not know', async () => {
    const { store } = await startStore({ catalog: games, library });
    const { container } = renderWithStore(store, <AppShell />);
    await change(() => store.navigate({ name: 'elsewhere' } as never));
    expect(content(container)).toEqual([]);
  });
});
