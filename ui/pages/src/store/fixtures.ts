// Small records for tests: each builder fills every key and takes the ones a test cares about.
import type { AccountStatus, CatalogGame, Installation, LibraryEntry } from './types';

export function catalogGame(id: string, fields: Partial<CatalogGame> = {}): CatalogGame {
  return {
    id,
    name: `Spiel ${id}`,
    tagline: '',
    description: '',
    status: 'available',
    version: '1.0.0',
    sizeBytes: 1000,
    tags: [],
    palette: ['#112233', '#445566'],
    achievements: [],
    releaseNotes: [],
    ...fields,
  };
}

export function libraryEntry(gameId: string, fields: Partial<LibraryEntry> = {}): LibraryEntry {
  return {
    gameId,
    addedAt: '2024-03-05T10:00:00Z',
    playtimeMinutes: 0,
    lastPlayedAt: null,
    unlocked: {},
    ...fields,
  };
}

export function installation(gameId: string, fields: Partial<Installation> = {}): Installation {
  return {
    gameId,
    version: '1.0.0',
    installedAt: '2024-03-05T10:00:00Z',
    packFile: `${gameId}.pck`,
    runtime: '4.2.2',
    ...fields,
  };
}

export function accountStatus(fields: Partial<AccountStatus> = {}): AccountStatus {
  return { signedIn: true, username: 'mara', memberSince: '2023-01-10T08:00:00Z', online: true, pending: 0, ...fields };
}
