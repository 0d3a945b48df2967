import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/**
 * The main page inside a stand-in shell that records the commands it gets; the
 * database fails, which the start-up check must not wait for.
 */
async function openInShell(autoUpdate: string | null) {
  const context = await h.newContext();
  await context.addInitScript((stored) => {
    if (stored !== null) localStorage.setItem('brisklist-auto-update', stored);
    const w = window as unknown as { calls: string[] };
    w.calls = [];
    Object.defineProperty(window, '__BRISKLIST_IPC__', {
      value: {
        label: 'main',
        invoke(cmd: string, args: Record<string, unknown> = {}) {
          w.calls.push(cmd);
          if (cmd === 'plugin:event|listen') return Promise.resolve(args.handler);
          if (cmd === 'plugin:app|version') return Promise.resolve('0.2.0');
          if (cmd.startsWith('plugin:sql|')) return Promise.reject(new Error('no database here'));
          return Promise.resolve(null);
        },
      },
    });
  }, autoUpdate);
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(h.baseUrl);
  await page.getByText('本地数据库初始化失败').waitFor();
  const checks = () =>
    page.evaluate(() => (window as unknown as { calls: string[] }).calls.filter((c) => c === 'plugin:updater|check'));
  return { page, checks };
}

describe('start-up update check', () => {
  it('asks the updater once, 8 s after the page started', async () => {
    const { page, checks } = await openInShell(null);
    await page.clock.runFor(7_000);
    expect(await checks()).toEqual([]);
    await page.clock.runFor(1_500);
    await expect.poll(checks).toEqual(['plugin:updater|check']);
    await page.clock.runFor(60_000);
    expect(await checks()).toHaveLength(1);
  });

  it('does not check when automatic updates were off at start', async () => {
    const { page, checks } = await openInShell('0');
    await page.clock.runFor(30_000);
    expect(await checks()).toEqual([]);
  });
});
