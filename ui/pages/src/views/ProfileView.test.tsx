import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { accountStatus, catalogGame, libraryEntry } from '../store/fixtures';
import { ProfileView } from './ProfileView';
import { change, renderWithStore, startStore, startTime } from './test-support';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(startTime);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const hoursAgo = (hours: number) => new Date(startTime - hours * 3_600_000).toISOString().replace('.000Z', 'Z');

const catalog = [
  catalogGame('ember', { name: 'Ember', achievements: [{ id: 'a', name: 'A', description: '' }] }),
  catalogGame('frost', { name: 'Frost' }),
  catalogGame('moss', { name: 'Moss' }),
];

const library = [
  libraryEntry('ember', { playtimeMinutes: 30, lastPlayedAt: hoursAgo(3), unlocked: { a: '2024-03-01T10:00:00Z', ghost: '2024-03-02T10:00:00Z' } }),
  // Not in the catalog: counted in the totals, never listed.
  libraryEntry('gone', { playtimeMinutes: 45, lastPlayedAt: hoursAgo(1), unlocked: { z: '2024-03-01T10:00:00Z' } }),
  libraryEntry('frost', { playtimeMinutes: 15, lastPlayedAt: hoursAgo(30) }),
  // Played last, listed last: the list follows the time, not the library.
  libraryEntry('moss', { lastPlayedAt: hoursAgo(0.5) }),
];

function stat(label: string): string {
  return screen.getByText(label).closest('.profile-stat')!.querySelector('.profile-stat-value')!.textContent!;
}

describe('ProfileView', () => {
  it('totals every library entry and lists the catalog games played, newest first', async () => {
    const { store } = await startStore({ catalog, library });
    renderWithStore(store, <ProfileView />);

    expect(stat('Spiele')).toBe('4');
    expect(stat('Spielzeit gesamt')).toBe('1,5 Std.');
    // Unlock keys of every entry, also of ids the catalog does not list.
    expect(stat('Erfolge')).toBe('3');

    const recent = screen.getByRole('region', { name: 'Zuletzt gespielt' });
    const rows = within(recent).getAllByRole('button');
    expect(rows.map((row) => Array.from(row.querySelectorAll('span')).map((part) => part.textContent).filter(Boolean))).toEqual([
      ['Moss', '0 Min.', 'vor 30 Minuten'],
      ['Ember', '30 Min.', 'vor 3 Stunden'],
      ['Frost', '15 Min.', 'Gestern'],
    ]);

    fireEvent.click(rows[2]);
    expect(store.route.value).toEqual({ name: 'library', gameId: 'frost' });
  });

  it('writes counts of a thousand or more as German numbers', async () => {
    const many = Array.from({ length: 1200 }, (_, i) => libraryEntry(`gone-${i}`));
    many[0] = libraryEntry('gone-0', { unlocked: Object.fromEntries(Array.from({ length: 1500 }, (_, i) => [`u${i}`, '2024-03-01T10:00:00Z'])) });
    const { store } = await startStore({ account: accountStatus({ pending: 1234 }), catalog, library: many });
    const { container } = renderWithStore(store, <ProfileView />);
    expect(stat('Spiele')).toBe('1.200');
    expect(stat('Erfolge')).toBe('1.500');
    expect(container.querySelector('.profile-pending')!.textContent).toBe('Noch nicht gesendet: 1.234 Einträge');
  });

  it('says so when nothing was played', async () => {
    const { store } = await startStore({ catalog, library: [libraryEntry('moss'), libraryEntry('gone', { lastPlayedAt: hoursAgo(1) })] });
    renderWithStore(store, <ProfileView />);
    expect(within(screen.getByRole('region', { name: 'Zuletzt gespielt' })).getByText('Noch nichts gespielt.')).toBeTruthy();
    expect(stat('Spielzeit gesamt')).toBe('0 Min.');
  });

  it.each([
    { account: accountStatus({ username: 'mara', pending: 0 }), avatar: 'M', name: 'mara', since: 'Mitglied seit Januar 2023', pending: null },
    { account: accountStatus({ username: 'ölf', pending: 1 }), avatar: 'Ö', name: 'ölf', since: 'Mitglied seit Januar 2023', pending: 'Noch nicht gesendet: 1 Eintrag' },
    { account: accountStatus({ username: null, memberSince: null, pending: 2 }), avatar: '?', name: 'Dein Konto', since: null, pending: 'Noch nicht gesendet: 2 Einträge' },
  ])('header for $name with pending $account.pending', async ({ account, avatar, name, since, pending }) => {
    const { store } = await startStore({ account, catalog, library });
    const { container } = renderWithStore(store, <ProfileView />);
    expect(container.querySelector('.profile-avatar')!.textContent).toBe(avatar);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(name);
    expect(container.querySelector('.profile-since')?.textContent ?? null).toBe(since);
    expect(container.querySelector('.profile-pending')?.textContent ?? null).toBe(pending);
  });

  it('asks before unsent entries are dropped, and signs out with force only when told to', async () => {
    const { host, store } = await startStore({ account: accountStatus({ pending: 2 }), catalog, library });
    renderWithStore(store, <ProfileView />);
    const signOut = screen.getByRole('button', { name: 'Abmelden' }) as HTMLButtonElement;
    const logouts = () => host.calls.filter((call) => call.command === 'logout').map((call) => call.args);

    await change(() => fireEvent.click(signOut));
    expect(logouts()).toEqual([{ force: false }]);
    expect(signOut.disabled).toBe(true);
    await change(() => host.reject('logout', 'UNSENT'));
    expect(signOut.disabled).toBe(false);

    const dialog = screen.getByRole('alertdialog');
    expect(dialog.getAttribute('aria-labelledby')).toBe('unsent-text');
    expect(document.getElementById('unsent-text')!.textContent).toBe(
      'Du hast noch Spielzeit, die nicht gesendet ist. Wenn du dich jetzt abmeldest, geht sie verloren.',
    );
    expect(screen.getByRole('alertdialog', { name: /nicht gesendet/ })).toBe(dialog);
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Abbrechen' }));

    fireEvent.click(within(dialog).getByRole('button', { name: 'Abbrechen' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(logouts()).toHaveLength(1);

    // Asked again: the box stays while the second attempt runs.
    await change(() => fireEvent.click(signOut));
    await change(() => host.reject('logout', 'UNSENT'));
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Trotzdem abmelden' })));
    expect(logouts()).toEqual([{ force: false }, { force: false }, { force: true }]);
    for (const button of within(screen.getByRole('alertdialog')).getAllByRole('button')) {
      expect((button as HTMLButtonElement).disabled).toBe(true);
    }
    expect(signOut.disabled).toBe(true);

    host.respond('account_status', accountStatus({ signedIn: false, username: null, memberSince: null, pending: 0 }));
    await change(() => host.answer('logout', null));
    expect(store.signedIn.value).toBe(false);
    expect(store.library.value).toEqual([]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('drops the box when a later attempt fails for another reason, and the store tells why', async () => {
    const { host, store } = await startStore({ account: accountStatus({ pending: 1 }), catalog, library });
    renderWithStore(store, <ProfileView />);
    host.refuse('logout', 'UNSENT');
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Abmelden' })));
    expect(screen.getByRole('alertdialog')).toBeTruthy();

    const running = 'Beende zuerst das laufende Spiel, dann kannst du dich abmelden.';
    host.refuse('logout', running);
    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Trotzdem abmelden' })));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(store.notice.value).toEqual({ text: running, kind: 'error' });
    expect(store.signedIn.value).toBe(true);
    expect((screen.getByRole('button', { name: 'Abmelden' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows nothing without an account', async () => {
    const { store } = await startStore({ notReady: true });
    const { container } = renderWithStore(store, <ProfileView />);
    expect(container.innerHTML).toBe('');
  });
});
