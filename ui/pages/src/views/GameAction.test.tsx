import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import type { FakeHost } from '../store/fake-host';
import { catalogGame, installation, libraryEntry } from '../store/fixtures';
import type { LauncherStore } from '../store/launcher-store';
import type { InstallPhase } from '../store/types';
import { GameAction } from './GameAction';
import { change, renderWithStore, startStore, startTime, type StartOptions } from './test-support';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const games = [
  catalogGame('a', { version: '1.1.0', sizeBytes: 1000 }),
  catalogGame('b'),
  catalogGame('soon', { status: 'coming-soon' }),
  catalogGame('bare', { version: '' }),
];
const owned = [libraryEntry('a'), libraryEntry('b'), libraryEntry('soon'), libraryEntry('bare')];
const runs = (gameId: string, elapsedSeconds = 65) => ({ gameId, startedAt: '2024-03-05T11:58:55Z', elapsedSeconds });

type Step = (store: LauncherStore, host: FakeHost) => Promise<unknown> | unknown;

const progress = (host: FakeHost, phase: InstallPhase, doneBytes: number, totalBytes = 1000) =>
  host.emit('install-progress', { gameId: 'a', phase, doneBytes, totalBytes, bytesPerSecond: 10 });

/** Installs game a and lets the core report the given step. */
const downloading =
  (phase: InstallPhase, doneBytes: number, totalBytes?: number): Step =>
  (store, host) => {
    store.install('a');
    progress(host, phase, doneBytes, totalBytes);
  };

interface Seen {
  label: string | null;
  status: string | null;
  failed: boolean;
  percent: string | null;
  bar: string | null;
  buttons: { name: string; disabled: boolean; title: string | null }[];
}

function seen(container: Element): Seen {
  const action = container.querySelector('.action')!;
  const bar = action.querySelector<HTMLElement>('.progress > div');
  return {
    label: action.querySelector('.soon, .running-badge')?.textContent ?? null,
    status: action.querySelector('.download-status')?.textContent ?? null,
    failed: action.querySelector('.download-status.failed') !== null,
    percent: action.querySelector('.download-percent')?.textContent ?? null,
    bar: bar ? bar.style.width : null,
    buttons: Array.from(action.querySelectorAll('button')).map((b) => ({
      name: b.textContent ?? '',
      // Marked, not switched off: a disabled "Spielen" stays reachable.
      disabled: b.disabled || b.getAttribute('aria-disabled') === 'true',
      title: b.getAttribute('title'),
    })),
  };
}

const nothing: Seen = { label: null, status: null, failed: false, percent: null, bar: null, buttons: [] };
const button = (name: string, more: { disabled?: boolean; title?: string } = {}) => ({
  name,
  disabled: more.disabled ?? false,
  title: more.title ?? null,
});

interface Case {
  name: string;
  game?: string;
  start: StartOptions;
  step?: Step;
  shows: Partial<Seen>;
  /** The button pressed, and the command it sends (null: none). */
  press?: [string, string | null];
  /** What the block shows after the press, when the press changes it at once. */
  after?: Partial<Seen>;
}

const cases: Case[] = [
  {
    name: 'coming soon beats ownership, install and play',
    game: 'soon',
    start: { library: owned, installs: [installation('soon')], running: runs('soon') },
    shows: { label: 'Demnächst' },
  },
  {
    name: 'not owned: "Holen" even when installed and running',
    start: { library: [], installs: [installation('a', { version: '1.1.0' })], running: runs('a') },
    shows: { buttons: [button('Holen')] },
    press: ['Holen', 'claim_game'],
  },
  {
    name: 'the running badge beats a download item',
    start: { library: owned, installs: [installation('a')], running: runs('a') },
    step: downloading('game', 500),
    shows: { label: 'Läuft 1:05', buttons: [button('Beenden')] },
    press: ['Beenden', 'stop_game'],
  },
  {
    name: 'a queued item shows its status, percentage and "Pausieren"',
    start: { library: owned },
    step: (store, host) => {
      store.install('b');
      store.install('a');
      progress(host, 'game', 250);
    },
    shows: { status: 'In der Warteschlange', percent: '25 %', bar: '25%', buttons: [button('Pausieren')] },
    press: ['Pausieren', null],
    // Paused in the page alone.
    after: { status: 'Pausiert', percent: '25 %', bar: '25%', buttons: [button('Fortsetzen')] },
  },
  {
    name: 'downloading the game',
    start: { library: owned },
    step: downloading('game', 420),
    shows: { status: 'Lädt herunter', percent: '42 %', bar: '42%', buttons: [button('Pausieren')] },
    press: ['Pausieren', 'pause_install'],
  },
  {
    name: 'downloading an update',
    start: { library: owned, installs: [installation('a')] },
    step: downloading('game', 420),
    shows: { status: 'Lädt Update', percent: '42 %', bar: '42%', buttons: [button('Pausieren')] },
  },
  {
    name: 'unpacking keeps the full bar of the download and offers no button',
    start: { library: owned },
    step: async (store, host) => {
      await downloading('game', 1000)(store, host);
      // The core reports unpacking as 0 of 1 bytes.
      progress(host, 'unpack', 0, 1);
    },
    shows: { status: 'Entpackt', percent: '100 %', bar: '100%' },
  },
  {
    name: 'the engine download can be paused',
    start: { library: owned },
    step: downloading('runtime', 300),
    shows: { status: 'Lädt Godot (einmalig)', percent: '30 %', bar: '30%', buttons: [button('Pausieren')] },
  },
  {
    name: 'a paused item keeps its percentage and offers "Fortsetzen"',
    start: { library: owned },
    step: async (store, host) => {
      await downloading('game', 600)(store, host);
      store.pause('a');
      await host.reject('install_game', 'PAUSED');
    },
    shows: { status: 'Pausiert', percent: '60 %', bar: '60%', buttons: [button('Fortsetzen')] },
    press: ['Fortsetzen', 'install_game'],
  },
  {
    name: 'a failed item: no percentage, the bar where it stopped, "Erneut versuchen"',
    start: { library: owned },
    step: async (store, host) => {
      await downloading('game', 700)(store, host);
      await host.reject('install_game', 'Keine Verbindung zum Server. Prüf deine Internetverbindung.');
    },
    shows: { status: 'Fehlgeschlagen', failed: true, bar: '70%', buttons: [button('Erneut versuchen')] },
    press: ['Erneut versuchen', 'install_game'],
  },
  {
    name: 'an unknown total size reads 0 %',
    start: { library: owned },
    step: downloading('game', 0, 0),
    shows: { status: 'Lädt herunter', percent: '0 %', bar: '0%', buttons: [button('Pausieren')] },
  },
  {
    name: 'an update, with "Spielen" enabled while another game runs',
    start: { library: owned, installs: [installation('a', { version: '1.0.0' })], running: runs('b') },
    shows: {
      buttons: [button('Aktualisieren auf 1.1.0'), button('Spielen', { title: 'Mit Version 1.0.0 spielen' })],
    },
    press: ['Spielen', null],
  },
  {
    name: 'the update button queues the install',
    start: { library: owned, installs: [installation('a', { version: '1.0.0' })] },
    shows: {
      buttons: [button('Aktualisieren auf 1.1.0'), button('Spielen', { title: 'Mit Version 1.0.0 spielen' })],
    },
    press: ['Aktualisieren auf 1.1.0', 'install_game'],
  },
  {
    name: 'installed in the catalog version',
    start: { library: owned, installs: [installation('a', { version: '1.1.0' })] },
    shows: { buttons: [button('Spielen')] },
    press: ['Spielen', 'launch_game'],
  },
  {
    name: 'a catalog game without version never offers an update',
    game: 'bare',
    start: { catalog: games, library: owned, installs: [installation('bare', { version: '0.9.0' })] },
    shows: { buttons: [button('Spielen')] },
  },
  {
    name: 'installed while another game runs',
    start: { library: owned, installs: [installation('a', { version: '1.1.0' })], running: runs('b') },
    shows: { buttons: [button('Spielen', { disabled: true, title: 'Ein anderes Spiel läuft gerade' })] },
  },
  {
    name: 'owned, not installed',
    start: { library: owned },
    shows: { buttons: [button('Installieren')] },
    press: ['Installieren', 'install_game'],
  },
];

describe('GameAction', () => {
  it.each(cases)('$name', async ({ game = 'a', start, step, shows, press, after }) => {
    const { host, store } = await startStore({ catalog: games, ...start });
    const { container } = renderWithStore(store, <GameAction game={store.game(game)!} />);
    if (step) await change(() => step(store, host));
    expect(seen(container)).toEqual({ ...nothing, ...shows });

    if (!press) return;
    const [name, command] = press;
    const before = host.calls.length;
    await change(() => fireEvent.click(screen.getByRole('button', { name })));
    expect(host.calls.slice(before).map((call) => call.command)).toEqual(command ? [command] : []);
    if (command) expect(host.calls.at(-1)!.args ?? {}).toEqual(command === 'stop_game' ? {} : { gameId: game });
    if (after) expect(seen(container)).toEqual({ ...nothing, ...after });
  });

  it.each([
    [65, 'Läuft 1:05'],
    [3725, 'Läuft 1:02:05'],
  ])('shows %i s of play as "%s" and counts on every second', async (elapsed, text) => {
    vi.useFakeTimers();
    let now = startTime;
    const { store } = await startStore({ catalog: games, library: owned, running: runs('a', elapsed), clock: () => now });
    const { container } = renderWithStore(store, <GameAction game={store.game('a')!} />);
    expect(container.querySelector('.running-badge')!.textContent).toBe(text);

    now += 1000;
    await change(() => vi.advanceTimersByTime(1000));
    expect(container.querySelector('.running-badge')!.textContent).toBe(elapsed === 65 ? 'Läuft 1:06' : 'Läuft 1:02:06');
  });

  // The block keeps no pending state: a second "Holen" sends the claim again (the core answers it
  // with the same library); a launch under way counts as a running game, so a second "Spielen"
  // does nothing and shows nothing.
  it('sends "Holen" again on a second click before the first answer, but not "Spielen"', async () => {
    const { host, store } = await startStore({ catalog: games, installs: [installation('a', { version: '1.1.0' })] });
    const { container } = renderWithStore(store, <GameAction game={store.game('a')!} />);
    const sent = (command: string) => host.calls.filter((call) => call.command === command).length;

    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Holen' })));
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Holen' })));
    expect(sent('claim_game')).toBe(2);
    await change(() => host.answer('claim_game', [libraryEntry('a')]));
    await change(() => host.answer('claim_game', [libraryEntry('a')]));

    const play = screen.getByRole('button', { name: 'Spielen' }) as HTMLButtonElement;
    await change(() => fireEvent.click(play));
    expect(play.disabled).toBe(false);
    await change(() => fireEvent.click(play));
    expect(sent('launch_game')).toBe(1);
    expect(store.notice.value).toBeNull();
    await change(() => host.answer('launch_game', runs('a', 0)));
    expect(container.querySelector('.action')!.textContent).toBe('Läuft 0:00Beenden');
    expect(store.notice.value).toBeNull();
  });

  it('keeps a disabled "Spielen" reachable with its reason, and a press on it does nothing', async () => {
    const { host, store } = await startStore({ catalog: games, library: owned, installs: [installation('b')], running: runs('a') });
    renderWithStore(store, <GameAction game={store.game('b')!} />);
    const play = screen.getByRole('button', { name: 'Spielen' }) as HTMLButtonElement;
    expect(play.disabled).toBe(false);
    expect(play.getAttribute('aria-disabled')).toBe('true');
    const reason = document.getElementById(play.getAttribute('aria-describedby')!);
    expect(reason?.textContent).toBe('Ein anderes Spiel läuft gerade');
    play.focus();
    expect(document.activeElement).toBe(play);

    const before = host.calls.length;
    await change(() => fireEvent.click(play));
    expect(host.calls.slice(before)).toEqual([]);
    expect(store.notice.value).toBeNull();

    // Once the other game has ended, the same button plays.
    await change(() => host.emit('game-exited', { gameId: 'a', seconds: 5, entry: null }));
    expect(play.hasAttribute('aria-disabled')).toBe(false);
    expect(play.hasAttribute('aria-describedby')).toBe(false);
    await change(() => fireEvent.click(play));
    expect(host.calls.slice(before).map((call) => call.command)).toEqual(['launch_game']);
  });

  it('hands the focus to the first control of the case that replaces the pressed button', async () => {
    const { host, store } = await startStore({ catalog: games });
    const { container } = renderWithStore(
      store,
      <>
        <button type="button">Anderswo</button>
        <GameAction game={store.game('a')!} />
      </>,
    );
    const press = async (name: string) => {
      const pressed = screen.getByRole('button', { name });
      pressed.focus();
      await change(() => fireEvent.click(pressed));
    };
    // A button by its text; anything else by its tag and class (a block's text may equal its button's).
    const focused = () => {
      const element = document.activeElement;
      if (element === null || element === document.body) return 'body';
      return element.tagName === 'BUTTON' ? element.textContent : `<${element.tagName.toLowerCase()} class="${element.className}">`;
    };

    // "Holen" becomes "Installieren" once the claim is answered.
    await press('Holen');
    await change(() => host.answer('claim_game', owned));
    expect(focused()).toBe('Installieren');
    // "Installieren" becomes the download block: the focus goes to "Pausieren".
    await press('Installieren');
    expect(focused()).toBe('Pausieren');
    // Unpacking leaves no control: the block itself keeps the focus, without a ring.
    await change(() => progress(host, 'unpack', 0, 1));
    expect(focused()).toBe('<div class="action">');
    expect(container.querySelector('.action')!.getAttribute('tabindex')).toBe('-1');
    // The control that follows takes the focus from the block.
    await change(() => host.answer('install_game', installation('a', { version: '1.1.0' })));
    expect(focused()).toBe('Spielen');

    // "Spielen" becomes the running block and, when the game has ended, "Spielen" again.
    await press('Spielen');
    await change(() => host.answer('launch_game', runs('a', 0)));
    expect(focused()).toBe('Beenden');
    await change(() => host.emit('game-exited', { gameId: 'a', seconds: 5, entry: null }));
    expect(focused()).toBe('Spielen');

    // A focus elsewhere on the page stays where it is.
    screen.getByRole('button', { name: 'Anderswo' }).focus();
    await change(() => store.install('a'));
    expect(focused()).toBe('Anderswo');
  });

  it('follows the store from claim to play', async () => {
    const { host, store } = await startStore({ catalog: games });
    renderWithStore(store, <GameAction game={store.game('a')!} />);
    host.respond('claim_game', [libraryEntry('a')]);
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Holen' })));
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Installieren' })));
    expect(screen.getByText('Lädt herunter')).toBeTruthy();
    await change(() => host.answer('install_game', installation('a', { version: '1.1.0' })));
    expect(screen.getByRole('button', { name: 'Spielen' })).toBeTruthy();
  });
});
