import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import type { FakeHost } from '../store/fake-host';
import { catalogGame, installation } from '../store/fixtures';
import type { LauncherStore } from '../store/launcher-store';
import type { InstallPhase } from '../store/types';
import { DownloadsView } from './DownloadsView';
import { change, renderWithStore, startStore } from './test-support';

afterEach(cleanup);

const catalog = [
  catalogGame('a', { name: 'Ember', version: '1.2.0', sizeBytes: 500_000_000 }),
  catalogGame('b', { name: 'Frost', version: '0.9.1', sizeBytes: 2_000_000 }),
  catalogGame('c', { name: 'Glut', version: '3.0.0', sizeBytes: 0 }),
];

const IDLE = 'Gerade lädt nichts. Installierst du ein Spiel, siehst du hier den Fortschritt.';

async function view() {
  const started = await startStore({ catalog });
  renderWithStore(started.store, <DownloadsView />);
  return started;
}

function progress(host: FakeHost, gameId: string, phase: InstallPhase, doneBytes: number, totalBytes: number, bytesPerSecond: number) {
  host.emit('install-progress', { gameId, phase, doneBytes, totalBytes, bytesPerSecond });
}

function activeSection() {
  return screen.getByRole('region', { name: 'Aktiv' });
}

interface Row {
  name: string;
  version: string;
  status: string | null;
  tone: string | null;
  line: string | null;
  error: string | null;
  bar: string | null;
  buttons: string[];
}

function rows(section: HTMLElement): Row[] {
  return within(section)
    .queryAllByRole('article')
    .map((row) => {
      const status = row.querySelector('.downloads-status');
      return {
        name: row.querySelector('.downloads-name')!.textContent!,
        version: row.querySelector('.downloads-version')!.textContent!,
        status: status?.textContent ?? null,
        tone: status ? (['paused', 'failed'].find((tone) => status.classList.contains(tone)) ?? 'accent') : null,
        line: row.querySelector('.downloads-sizes, .downloads-finished')?.textContent ?? null,
        error: row.querySelector('.downloads-error')?.textContent ?? null,
        bar: row.querySelector<HTMLElement>('.progress > div')?.style.width ?? null,
        buttons: Array.from(row.querySelectorAll('button')).map((button) => button.getAttribute('aria-label')!),
      };
    });
}

const row = (fields: Partial<Row>): Row => ({
  name: 'Ember',
  version: '1.2.0',
  status: 'Lädt herunter',
  tone: 'accent',
  line: '0 KB von 500 MB',
  error: null,
  bar: '0%',
  buttons: ['Pausieren', 'Abbrechen'],
  ...fields,
});

type Step = (store: LauncherStore, host: FakeHost) => unknown;

const cases: { name: string; step: Step; shows: Row[] }[] = [
  {
    name: 'a download with its speed and time left',
    step: (store, host) => {
      store.install('a');
      progress(host, 'a', 'game', 120_000_000, 500_000_000, 12_500_000);
    },
    shows: [row({ line: '120 MB von 500 MB · 12,5 MB/s · noch 0:30', bar: '24%' })],
  },
  {
    name: 'the engine build, without speed while none is reported',
    step: (store, host) => {
      store.install('a');
      progress(host, 'a', 'runtime', 30_000_000, 60_000_000, 0);
    },
    shows: [row({ status: 'Lädt Godot (einmalig)', line: '30 MB von 60 MB', bar: '50%' })],
  },
  {
    name: 'an unknown total shows neither the total nor the time left',
    step: (store, host) => {
      store.install('a');
      progress(host, 'a', 'game', 120_000_000, 0, 12_500_000);
    },
    shows: [row({ line: '120 MB · 12,5 MB/s' })],
  },
  {
    name: 'unpacking keeps the download\'s sizes and offers only "Abbrechen"',
    step: (store, host) => {
      store.install('a');
      progress(host, 'a', 'game', 500_000_000, 500_000_000, 0);
      // The core reports unpacking as 0 of 1 bytes.
      progress(host, 'a', 'unpack', 0, 1, 0);
    },
    shows: [row({ status: 'Entpackt', line: '500 MB von 500 MB', bar: '100%', buttons: ['Abbrechen'] })],
  },
  {
    name: 'a queued item behind the running one, newest first',
    step: (store) => {
      store.install('a');
      store.install('b');
    },
    shows: [
      row({ name: 'Frost', version: '0.9.1', status: 'In der Warteschlange', tone: 'paused', line: '0 KB von 2 MB' }),
      row({}),
    ],
  },
  {
    name: 'a paused item offers "Fortsetzen"',
    step: async (store, host) => {
      store.install('a');
      progress(host, 'a', 'game', 250_000_000, 500_000_000, 9_000_000);
      await host.reject('install_game', 'PAUSED');
    },
    shows: [row({ status: 'Pausiert', tone: 'paused', line: '250 MB von 500 MB', bar: '50%', buttons: ['Fortsetzen', 'Abbrechen'] })],
  },
  {
    name: 'a failed item shows its error and offers "Erneut versuchen"',
    step: async (store, host) => {
      store.install('a');
      await host.reject('install_game', 'Dateifehler: kein Platz');
    },
    shows: [
      row({ status: 'Fehlgeschlagen', tone: 'failed', line: null, error: 'Dateifehler: kein Platz', buttons: ['Erneut versuchen', 'Abbrechen'] }),
    ],
  },
  {
    name: 'a failed item with an empty error shows the size line',
    step: async (store, host) => {
      store.install('a');
      await host.reject('install_game', '');
    },
    shows: [row({ status: 'Fehlgeschlagen', tone: 'failed', buttons: ['Erneut versuchen', 'Abbrechen'] })],
  },
];

describe('DownloadsView', () => {
  it('shows the idle line while nothing is queued', async () => {
    await view();
    expect(screen.getByRole('heading', { level: 1, name: 'Downloads' })).toBeTruthy();
    expect(within(activeSection()).getByText(IDLE)).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Fertig' })).toBeNull();
  });

  it.each(cases)('$name', async ({ step, shows }) => {
    const { host, store } = await view();
    await change(() => step(store, host));
    expect(rows(activeSection())).toEqual(shows);
    expect(within(activeSection()).queryByText(IDLE)).toBeNull();
  });

  it('sends each button to its action', async () => {
    const { host, store } = await view();
    await change(() => {
      store.install('a');
      store.install('b');
    });
    const [frost, ember] = within(activeSection()).getAllByRole('article');

    fireEvent.click(within(ember).getByRole('button', { name: 'Pausieren' }));
    expect(host.calls.at(-1)).toMatchObject({ command: 'pause_install', args: { gameId: 'a' } });
    fireEvent.click(within(frost).getByRole('button', { name: 'Pausieren' }));
    expect(rows(activeSection())[0].buttons).toEqual(['Fortsetzen', 'Abbrechen']);
    fireEvent.click(within(frost).getByRole('button', { name: 'Fortsetzen' }));
    expect(rows(activeSection())[0].status).toBe('In der Warteschlange');

    await change(() => host.reject('install_game', 'Netzwerkfehler: weg'));
    // Ember failed; Frost, waiting behind it, has started.
    expect(host.pending('install_game').map((call) => call.args)).toEqual([{ gameId: 'b' }]);
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Erneut versuchen' })));
    expect(rows(activeSection()).map((each) => each.status)).toEqual(['Lädt herunter', 'In der Warteschlange']);

    fireEvent.click(within(activeSection()).getAllByRole('button', { name: 'Abbrechen' })[1]);
    expect(host.calls.at(-1)).toMatchObject({ command: 'cancel_install', args: { gameId: 'a' } });
    expect(rows(activeSection()).map((each) => each.name)).toEqual(['Frost']);
  });

  it('"Abbrechen" while unpacking ends the row once the core has cancelled', async () => {
    const { host, store } = await view();
    await change(() => {
      store.install('a');
      progress(host, 'a', 'game', 500_000_000, 500_000_000, 0);
      progress(host, 'a', 'unpack', 0, 1, 0);
    });
    await change(() => fireEvent.click(within(activeSection()).getByRole('button', { name: 'Abbrechen' })));
    expect(host.calls.at(-1)).toMatchObject({ command: 'cancel_install', args: { gameId: 'a' } });
    expect(rows(activeSection())).toEqual([row({ status: 'Entpackt', line: '500 MB von 500 MB', bar: '100%', buttons: ['Abbrechen'] })]);

    await change(() => host.reject('install_game', 'CANCELLED'));
    expect(rows(activeSection())).toEqual([]);
    expect(within(activeSection()).getByText(IDLE)).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Fertig' })).toBeNull();
    expect(store.notice.value).toBeNull();
  });

  it('lists a game installed twice twice under "Fertig", with the size it downloaded, until the list is cleared', async () => {
    const { host, store } = await view();
    // The catalog knows no size of Glut; the downloads report it.
    for (const size of [3_400_000, 3_500_000]) {
      await change(() => store.install('c'));
      progress(host, 'c', 'game', 0, size, 0);
      progress(host, 'c', 'game', size, size, 0);
      // Then unpacking, reported as 0 of 1 bytes, and the engine build with its own size.
      progress(host, 'c', 'unpack', 0, 1, 0);
      if (size === 3_400_000) progress(host, 'c', 'runtime', 60_000_000, 60_000_000, 0);
      await change(() => host.answer('install_game', installation('c', { version: '3.0.0' })));
    }

    const finished = screen.getByRole('region', { name: 'Fertig' });
    const done = (line: string) => ({ name: 'Glut', version: '3.0.0', status: null, tone: null, line, error: null, bar: null, buttons: [] });
    expect(rows(finished)).toEqual([done('3,5 MB · fertig am 5. März 2024'), done('3,4 MB · fertig am 5. März 2024')]);
    expect(within(activeSection()).getByText(IDLE)).toBeTruthy();

    fireEvent.click(within(finished).getByRole('button', { name: 'Liste leeren' }));
    expect(screen.queryByRole('region', { name: 'Fertig' })).toBeNull();
    expect(store.downloads.value).toEqual([]);
  });

  it('skips items of games gone from the catalog, without the idle line', async () => {
    const { host, store } = await view();
    await change(() => {
      store.install('a');
      store.install('b');
    });
    host.respond('get_catalog', { games: [catalogGame('c')], offline: false });
    await change(() => store.refreshCatalog());

    expect(store.activeDownloads.value).toHaveLength(2);
    expect(rows(activeSection())).toEqual([]);
    expect(within(activeSection()).queryByText(IDLE)).toBeNull();
  });
});
