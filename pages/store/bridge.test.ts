import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../shell/fakeBridge';
import { installFakeBridge } from '../shell/fakeBridge';
import { emitDataChanged, emitDrawerEnabled, onDataChanged, onDrawerEnabled, setDrawerTrayItem, setWindowTheme } from './bridge';
import {
  hasUserData,
  isHintSeen,
  isOnboardingDone,
  markHintSeen,
  markOnboardingDone,
  onHintSeen,
  shouldShowOnboarding,
} from './flags';
import { installStorage } from './testSupport';

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.unstubAllGlobals();
});

describe('page events and native commands', () => {
  it.each([
    [undefined, null],
    [null, null],
    [{}, null],
    [{ thumbsTouched: false }, null],
    [{ thumbsTouched: true }, { thumbsTouched: true }],
  ])('emitDataChanged(%j) sends %j', async (options, payload) => {
    bridge = installFakeBridge();
    await emitDataChanged(options);
    expect(bridge.calls).toEqual([{ cmd: 'plugin:event|emit', args: { event: 'brisklist:data-changed', payload } }]);
  });

  it('the sender hears its own change event, as refreshAll options', async () => {
    bridge = installFakeBridge();
    const heard: unknown[] = [];
    const stop = await onDataChanged((o) => heard.push(o));
    await emitDataChanged({ thumbsTouched: true });
    await emitDataChanged();
    bridge.deliver('brisklist:data-changed', { thumbsTouched: 'yes' });
    stop();
    await emitDataChanged();
    expect(heard).toEqual([{ thumbsTouched: true }, null, null]);
  });

  it("a page reloads at once for the other window's change, and a moment later for its own event coming back", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] });
    try {
      // A fresh page: no own event of the other tests still counted as unheard.
      vi.resetModules();
      const { emitDataChanged, onDataChanged, ownEventReloadDelayMs, reloadOnDataChanged } = await import('./bridge');
      bridge = installFakeBridge();
      const reloads: string[] = [];
      let next = '';
      await onDataChanged(() => reloadOnDataChanged(() => reloads.push(next)));
      next = 'other';
      bridge.deliver('brisklist:data-changed', null);
      expect(reloads).toEqual(['other']);

      next = 'own';
      await emitDataChanged();
      expect(reloads).toEqual(['other']);
      next = 'other again';
      bridge.deliver('brisklist:data-changed', null);
      expect(reloads).toEqual(['other', 'other again']);
      await vi.advanceTimersByTimeAsync(ownEventReloadDelayMs);
      // The delayed reload runs with whatever the page holds by then.
      expect(reloads).toEqual(['other', 'other again', 'other again']);

      // An own event that never came back does not hold up the other window's for ever.
      bridge.on('plugin:event|emit', () => null);
      await emitDataChanged();
      await vi.advanceTimersByTimeAsync(5000);
      next = 'late other';
      bridge.deliver('brisklist:data-changed', null);
      expect(reloads.at(-1)).toBe('late other');
    } finally {
      vi.useRealTimers();
    }
  });

  it('the quick-panel switch event carries a boolean', async () => {
    bridge = installFakeBridge('drawer');
    const heard: boolean[] = [];
    await onDrawerEnabled((on) => heard.push(on));
    await emitDrawerEnabled(false);
    await emitDrawerEnabled(true);
    expect(heard).toEqual([false, true]);
  });

  it('sends the native commands with their keys', async () => {
    bridge = installFakeBridge();
    bridge.on('set_drawer_tray_item', () => null);
    bridge.on('set_window_theme', () => null);
    await setDrawerTrayItem(false);
    await setWindowTheme(null);
    await setWindowTheme(true);
    expect(bridge.calls).toEqual([
      { cmd: 'set_drawer_tray_item', args: { enabled: false } },
      { cmd: 'set_window_theme', args: { dark: null } },
      { cmd: 'set_window_theme', args: { dark: true } },
    ]);
  });

  it('failures and missing commands never reach the caller', async () => {
    bridge = installFakeBridge();
    bridge.on('plugin:event|emit', () => {
      throw new Error('window gone');
    });
    await expect(emitDataChanged()).resolves.toBeUndefined();
    await expect(emitDrawerEnabled(true)).resolves.toBeUndefined();
    await expect(setDrawerTrayItem(true)).resolves.toBeUndefined(); // "command … not found"
    await expect(setWindowTheme(false)).resolves.toBeUndefined();
  });
});

describe('first-run guide and hint flags', () => {
  it('start unset and stay set once marked', () => {
    installStorage();
    expect([isOnboardingDone(), shouldShowOnboarding(), isHintSeen('drag')]).toEqual([false, true, false]);
    markOnboardingDone();
    expect([isOnboardingDone(), shouldShowOnboarding()]).toEqual([true, false]);
  });

  it('a blocked storage shows neither the guide nor any hint, and marking does not throw', () => {
    installStorage(true);
    expect([isOnboardingDone(), shouldShowOnboarding(), isHintSeen('drag')]).toEqual([true, false, true]);
    expect(() => {
      markOnboardingDone();
      markHintSeen('drag');
    }).not.toThrow();
  });

  it('browser automation never gets the guide', () => {
    installStorage();
    vi.stubGlobal('navigator', { webdriver: true });
    expect(shouldShowOnboarding()).toBe(false);
  });

  it('markHintSeen hides every bubble of that id, even when the write fails', () => {
    installStorage(true);
    const heard: string[] = [];
    const stopA = onHintSeen((id) => heard.push(`a:${id}`));
    onHintSeen((id) => heard.push(`b:${id}`));
    markHintSeen('drag');
    stopA();
    markHintSeen('menu');
    expect(heard).toEqual(['a:drag', 'b:drag', 'b:menu']);
    installStorage();
    markHintSeen('drag');
    expect(isHintSeen('drag')).toBe(true);
    expect(isHintSeen('menu')).toBe(false);
  });

  it.each([
    [{ todos: 0, tags: 0, lists: 1 }, false],
    [{ todos: 0, tags: 0, lists: 0 }, false],
    [{ todos: 0, tags: 1, lists: 1 }, true],
    [{ todos: 1, tags: 0, lists: 1 }, true],
    [{ todos: 0, tags: 0, lists: 2 }, true],
  ])('hasUserData(%j) is %s', (counts, expected) => {
    expect(hasUserData(counts)).toBe(expected);
  });
});
