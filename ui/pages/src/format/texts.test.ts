// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DownloadItem, DownloadState, InstallPhase } from '../store/types';
import { downloadStatusText, errorText, libraryStatusText, type LibraryStatusQueries } from './texts';

describe('errorText', () => {
  it.each<[unknown, string]>([
    ['Keine Verbindung zum Tolvara-Server.', 'Keine Verbindung zum Tolvara-Server.'],
    ['PAUSED', 'PAUSED'],
    ['CANCELLED', 'CANCELLED'],
    ['UNSENT', 'UNSENT'],
    [new Error('Dateifehler: voll'), 'Dateifehler: voll'],
    [42, '42'],
    [null, 'null'],
  ])('%s reads %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('downloadStatusText', () => {
  it.each<[DownloadState, InstallPhase, boolean, string]>([
    ['queued', 'game', false, 'In der Warteschlange'],
    ['paused', 'unpack', false, 'Pausiert'],
    ['failed', 'runtime', true, 'Fehlgeschlagen'],
    ['done', 'done', true, 'Fertig'],
    ['downloading', 'runtime', true, 'Lädt Godot (einmalig)'],
    ['downloading', 'unpack', true, 'Entpackt'],
    ['downloading', 'game', true, 'Lädt Update'],
    ['downloading', 'game', false, 'Lädt herunter'],
  ])('%s in phase %s (update %s) reads %s', (state, phase, isUpdate, text) => {
    expect(downloadStatusText({ state, phase, isUpdate })).toBe(text);
  });
});

describe('libraryStatusText', () => {
  interface View {
    running?: boolean;
    item?: Partial<DownloadItem>;
    update?: boolean;
    installed?: boolean;
  }
  const queries = (view: View): LibraryStatusQueries => ({
    isRunning: () => view.running ?? false,
    activeDownload: () =>
      view.item && ({ state: 'downloading', phase: 'game', doneBytes: 0, totalBytes: 0, ...view.item } as DownloadItem),
    updateAvailable: () => view.update ?? false,
    installation: () => (view.installed ? ({ gameId: 'g' } as never) : undefined),
  });

  it.each<[string, View, string]>([
    ['running wins over a download', { running: true, item: { state: 'paused' }, installed: true }, 'Läuft'],
    ['paused', { item: { state: 'paused' } }, 'Pausiert'],
    ['queued', { item: { state: 'queued' } }, 'Wartet'],
    ['failed', { item: { state: 'failed', phase: 'unpack' } }, 'Fehlgeschlagen'],
    ['unpacking', { item: { phase: 'unpack' } }, 'Entpackt'],
    ['downloading', { item: { doneBytes: 42, totalBytes: 100 } }, 'Lädt 42 %'],
    ['downloading the engine', { item: { phase: 'runtime', doneBytes: 1, totalBytes: 3 } }, 'Lädt 33 %'],
    ['unknown size', { item: { doneBytes: 5, totalBytes: 0 }, update: true }, 'Lädt 0 %'],
    ['update', { update: true, installed: true }, 'Update verfügbar'],
    ['installed', { installed: true }, 'Installiert'],
    ['nothing', {}, 'Nicht installiert'],
  ])('%s', (_what, view, text) => {
    expect(libraryStatusText(queries(view), 'g')).toBe(text);
  });
});
