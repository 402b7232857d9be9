// The signed-in account: who it is, sign-out (with a confirmation when unsent play time would be
// lost), totals over the whole library and the games played most recently.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Icon } from '../design/Icon';
import type { IconName } from '../design/icons';
import { formatLastPlayed, formatMonthYear } from '../format/dates';
import { formatPlaytime } from '../format/durations';
import { formatNumber } from '../format/numbers';
import { gamesLoadingText, initialOf } from '../format/texts';
import { useStore } from '../store/context';
import type { LibraryEntry } from '../store/types';
import { GameThumb } from './GameThumb';
import { useMounted } from './use-mounted';
import './ProfileView.css';

/** Entries with a last-played time, greatest time text first (the core writes one UTC form). */
export function recentlyPlayed(library: LibraryEntry[]): LibraryEntry[] {
  return library
    .filter((entry) => !!entry.lastPlayedAt)
    .sort((a, b) => (a.lastPlayedAt! < b.lastPlayedAt! ? 1 : a.lastPlayedAt! > b.lastPlayedAt! ? -1 : 0));
}

export function ProfileView() {
  const store = useStore();
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const mounted = useMounted();
  const keepButton = useRef<HTMLButtonElement>(null);
  // The confirmation takes the keyboard focus to its safe choice when it appears.
  useEffect(() => {
    if (confirming) keepButton.current?.focus();
  }, [confirming]);

  const account = store.account.value;
  if (!account) return null;

  const signOut = async (force: boolean) => {
    if (busy) return;
    setBusy(true);
    try {
      const answer = await store.logout(force);
      if (mounted.current) setConfirming(answer === 'unsent');
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const library = store.library.value;
  const pending = account.pending ?? 0;
  const playtime = library.reduce((sum, entry) => sum + entry.playtimeMinutes, 0);
  const unlocks = library.reduce((sum, entry) => sum + Object.keys(entry.unlocked).length, 0);
  const played = recentlyPlayed(library);
  const recent = played.flatMap((entry) => {
    const game = store.game(entry.gameId);
    return game ? [{ entry, game }] : [];
  });

  return (
    <div class="profile-view scroll">
      <div class="profile-page">
        <header class="profile-header">
          <span class="profile-avatar" aria-hidden="true">
            {initialOf(account.username)}
          </span>
          <div class="profile-who">
            <h1>{account.username || 'Dein Konto'}</h1>
            {account.memberSince && <p class="profile-since">Mitglied seit {formatMonthYear(account.memberSince)}</p>}
            {pending > 0 && (
              <p class="profile-pending">
                Noch nicht gesendet: {formatNumber(pending)} {pending === 1 ? 'Eintrag' : 'Einträge'}
              </p>
            )}
          </div>
          <button type="button" class="btn btn-secondary profile-signout" disabled={busy} onClick={() => void signOut(false)}>
            <Icon name="logout" size={18} />
            Abmelden
          </button>
        </header>

        {confirming && (
          <div class="profile-unsent" role="alertdialog" aria-labelledby="unsent-text">
            <span class="profile-unsent-icon">
              <Icon name="alert" size={20} />
            </span>
            <p id="unsent-text">
              Du hast noch Spielzeit, die nicht gesendet ist. Wenn du dich jetzt abmeldest, geht sie verloren.
            </p>
            <div class="profile-unsent-buttons">
              <button type="button" class="btn btn-sm btn-danger" disabled={busy} onClick={() => void signOut(true)}>
                Trotzdem abmelden
              </button>
              <button
                ref={keepButton}
                type="button"
                class="btn btn-sm btn-ghost"
                disabled={busy}
                onClick={() => setConfirming(false)}
              >
                Abbrechen
              </button>
            </div>
          </div>
        )}

        <div class="profile-stats">
          <StatCard icon="library" label="Spiele" value={formatNumber(library.length)} />
          <StatCard icon="clock" label="Spielzeit gesamt" value={formatPlaytime(playtime)} />
          <StatCard icon="trophy" label="Erfolge" value={formatNumber(unlocks)} />
        </div>

        <section class="profile-recent" aria-labelledby="profile-recent-heading">
          <h2 id="profile-recent-heading">Zuletzt gespielt</h2>
          {recent.length === 0 ? (
            played.length > 0 && store.catalogLoading.value ? (
              <p class="profile-nothing" role="status">
                {gamesLoadingText}
              </p>
            ) : (
              <p class="profile-nothing">Noch nichts gespielt.</p>
            )
          ) : (
            <ul class="profile-recent-list">
              {recent.map(({ entry, game }) => (
                <li key={entry.gameId}>
                  <button
                    type="button"
                    class="profile-recent-row"
                    onClick={() => store.navigate({ name: 'library', gameId: game.id })}
                  >
                    <GameThumb game={game} class="profile-thumb" />
                    <span class="profile-recent-name">{game.name}</span>
                    <span class="profile-recent-time mono">{formatPlaytime(entry.playtimeMinutes)}</span>
                    <span class="profile-recent-when">{formatLastPlayed(entry.lastPlayedAt)}</span>
                    <Icon name="chevronRight" size={18} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}

function StatCard({ icon, label, value }: { icon: IconName; label: string; value: string }) {
  return (
    <div class="profile-stat">
      <span class="profile-stat-label">
        <Icon name={icon} size={16} />
        {label}
      </span>
      <span class="profile-stat-value">{value}</span>
    </div>
  );
}
