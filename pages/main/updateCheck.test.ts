import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import { useTaskStore } from '../store';
import { callsOf, installStorage, removeStorage } from '../store/testSupport';
import { autoUpdateKey, checkForUpdate, isAutoUpdateOn, runUpdateCheck, startupUpdateCheck } from './updateCheck';

let bridge: FakeBridge;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = installFakeBridge('main');
  bridge.on('plugin:app|version', () => '0.2.0');
  bridge.on('plugin:updater|check', () => null);
  bridge.on('plugin:updater|download_and_install', () => null);
  bridge.on('plugin:process|restart', () => null);
  useTaskStore.setState({ toast: null });
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
  removeStorage();
});

const offerVersion = (version: string) => bridge.on('plugin:updater|check', () => ({ version, currentVersion: '0.2.0' }));
const fail = (cmd: string, error: unknown) =>
  bridge.on(cmd, () => {
    throw error;
  });

describe('isAutoUpdateOn', () => {
  it.each([
    ['0', false],
    ['1', true],
    [null, true],
    ['yes', true],
  ])('reads %s as %s', (stored, on) => {
    const storage = installStorage();
    if (stored !== null) storage.setItem(autoUpdateKey, stored);
    expect(isAutoUpdateOn()).toBe(on);
  });

  it('counts a storage that cannot be read as on', () => {
    installStorage(true);
    expect(isAutoUpdateOn()).toBe(true);
  });
});

describe('runUpdateCheck', () => {
  it('sends the running version and the time-out, and reports no newer version', async () => {
    expect(await runUpdateCheck(false)).toEqual({ updated: false, msg: '当前已是最新版本' });
    expect(callsOf(bridge, 'plugin:updater|check')).toEqual([{ headers: { 'X-App-Version': '0.2.0' }, timeout: 15000 }]);
    expect(callsOf(bridge, 'plugin:updater|download_and_install')).toEqual([]);
  });

  it('installs the version found, then restarts', async () => {
    offerVersion('0.3.0');
    expect(await runUpdateCheck(false)).toEqual({ updated: true, msg: '已更新至 v0.3.0，应用将重启' });
    expect(callsOf(bridge, 'plugin:updater|download_and_install')).toEqual([{ version: '0.3.0' }]);
    expect(callsOf(bridge, 'plugin:process|restart')).toHaveLength(1);
    const order = bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:app'));
    expect(order).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('announces a silent install with an 8 s toast; a manual one shows none', async () => {
    offerVersion('0.3.0');
    await runUpdateCheck(false);
    expect(useTaskStore.getState().toast).toBeNull();
    await runUpdateCheck(true);
    expect(useTaskStore.getState().toast).toEqual({
      message: '发现新版本 v0.3.0，正在自动安装，完成后将重启应用',
      duration: 8000,
    });
  });

  // Each failing step, with what a manual and a silent check report and the console line of a silent one.
  it.each([
    {
      step: 'version query',
      cmd: 'plugin:app|version',
      error: new Error('no version'),
      manual: '检查更新失败：no version',
      silent: '检查更新失败：no version',
      warning: '[updater] check failed (silent):',
    },
    {
      step: 'check',
      cmd: 'plugin:updater|check',
      error: new Error('Could not resolve host: update.brisklist.invalid'),
      manual: '检查更新失败：Could not resolve host: update.brisklist.invalid',
      silent: '检查更新失败：Could not resolve host: update.brisklist.invalid',
      warning: '[updater] check failed (silent):',
    },
    {
      step: 'install',
      cmd: 'plugin:updater|download_and_install',
      error: new Error('Permission denied (os error 13)'),
      manual: '安装更新失败：Permission denied (os error 13)（当前版本不受影响，可稍后重试）',
      silent: '安装更新失败：Permission denied (os error 13)（当前版本不受影响）',
      warning: '[updater] download/install failed (silent):',
    },
    {
      step: 'restart',
      cmd: 'plugin:process|restart',
      error: new Error('No such file or directory (os error 2)'),
      manual: '检查更新失败：No such file or directory (os error 2)',
      silent: 'No such file or directory (os error 2)',
      warning: null,
    },
    {
      step: 'check rejecting with a bare value',
      cmd: 'plugin:updater|check',
      error: 'timed out',
      manual: '检查更新失败：timed out',
      silent: '检查更新失败：timed out',
      warning: '[updater] check failed (silent):',
    },
  ])('a failed $step is reported, never thrown', async ({ cmd, error, manual, silent, warning }) => {
    offerVersion('0.3.0');
    fail(cmd, error);
    expect(await runUpdateCheck(false)).toEqual({ updated: false, msg: manual });
    expect(warn).not.toHaveBeenCalled();
    expect(await runUpdateCheck(true)).toEqual({ updated: false, msg: silent });
    const text = error instanceof Error ? error.message : error;
    if (warning) expect(warn).toHaveBeenCalledWith(warning, text);
    else expect(warn).not.toHaveBeenCalled();
  });
});

describe('checkForUpdate', () => {
  it('gives a caller that arrives during a check the running check, with its texts', async () => {
    offerVersion('0.3.0');
    let release!: () => void;
    fail('plugin:updater|download_and_install', new Error('disk full'));
    const gate = new Promise<void>((resolve) => (release = resolve));
    const install = bridge.handlers.get('plugin:updater|download_and_install')!;
    bridge.on('plugin:updater|download_and_install', async (args) => {
      await gate;
      return install(args);
    });

    const first = checkForUpdate(true);
    const second = checkForUpdate(false);
    expect(second).toBe(first);
    release();
    expect(await second).toEqual({ updated: false, msg: '安装更新失败：disk full（当前版本不受影响）' });
    expect(callsOf(bridge, 'plugin:updater|check')).toHaveLength(1);

    // Settled: the next call checks anew, with its own flag.
    expect(await checkForUpdate(false)).toEqual({
      updated: false,
      msg: '安装更新失败：disk full（当前版本不受影响，可稍后重试）',
    });
    expect(callsOf(bridge, 'plugin:updater|check')).toHaveLength(2);
  });

  it('runs the start-up check silently', async () => {
    fail('plugin:updater|check', new Error('offline'));
    startupUpdateCheck();
    expect(await checkForUpdate(false)).toEqual({ updated: false, msg: '检查更新失败：offline' });
    expect(warn).toHaveBeenCalledWith('[updater] check failed (silent):', 'offline');
  });
});
