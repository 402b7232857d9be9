// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createCommands, type LauncherCommands } from './commands';
import { FakeHost } from './fake-host';

type Case = [string, (c: LauncherCommands) => Promise<unknown>, string, Record<string, unknown> | undefined];

const cases: Case[] = [
  ['waitForStartup', (c) => c.waitForStartup(), 'wait_for_startup', undefined],
  ['accountStatus', (c) => c.accountStatus(), 'account_status', undefined],
  ['login', (c) => c.login('a@b.de', 'geheim'), 'login', { email: 'a@b.de', password: 'geheim' }],
  ['logout', (c) => c.logout(true), 'logout', { force: true }],
  ['openWebsite', (c) => c.openWebsite('reset'), 'open_website', { page: 'reset' }],
  ['getCatalog', (c) => c.getCatalog(false), 'get_catalog', { refresh: false }],
  ['getLibrary', (c) => c.getLibrary(), 'get_library', undefined],
  ['claimGame', (c) => c.claimGame('ember'), 'claim_game', { gameId: 'ember' }],
  ['getInstalls', (c) => c.getInstalls(), 'get_installs', undefined],
  ['installGame', (c) => c.installGame('ember'), 'install_game', { gameId: 'ember' }],
  ['pauseInstall', (c) => c.pauseInstall('ember'), 'pause_install', { gameId: 'ember' }],
  ['cancelInstall', (c) => c.cancelInstall('ember'), 'cancel_install', { gameId: 'ember' }],
  ['uninstallGame', (c) => c.uninstallGame('ember'), 'uninstall_game', { gameId: 'ember' }],
  ['launchGame', (c) => c.launchGame('ember'), 'launch_game', { gameId: 'ember' }],
  ['stopGame', (c) => c.stopGame(), 'stop_game', undefined],
  ['runningGame', (c) => c.runningGame(), 'running_game', undefined],
];

describe('command wrappers', () => {
  it.each(cases)('%s calls its command with the core names', async (_name, call, command, args) => {
    const host = new FakeHost().respond(command, { answered: command });
    await expect(call(createCommands(host))).resolves.toEqual({ answered: command });
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([[command, args]]);
  });

  it('passes the rejection value on unchanged', async () => {
    const host = new FakeHost().refuse('logout', 'UNSENT');
    await expect(createCommands(host).logout(false)).rejects.toBe('UNSENT');
  });

  it('subscribes to the four events and hands over the payload', async () => {
    const host = new FakeHost();
    const c = createCommands(host);
    const seen: unknown[] = [];
    await c.onInstallProgress((p) => seen.push(['progress', p]));
    await c.onGameExited((p) => seen.push(['exited', p]));
    await c.onLibraryChanged((p) => seen.push(['library', p]));
    const stop = await c.onAccountChanged((p) => seen.push(['account', p]));
    expect(host.registrations).toEqual(['install-progress', 'game-exited', 'library-changed', 'account-changed']);
    host.emit('library-changed', []);
    stop();
    host.emit('account-changed', { signedIn: false });
    expect(seen).toEqual([['library', []]]);
  });
});
