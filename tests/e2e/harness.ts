import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { preview, type PreviewServer } from 'vite';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { conditionWaitMs } from '../limits';
import { e2eDistDir, projectRoot } from './buildPages';

// Serves the test build of the pages (dist-e2e/, see buildPages.ts) on loopback and drives Debian's chromium.
// Every test gets a fresh browser context, so IndexedDB and local storage start empty.
// Waits for a selector, a navigation or an action's target are bounded by the suites'
// condition limit, far above playwright's 30 s: on a loaded machine a page start alone
// can take longer than that.

export interface HarnessContextOptions {
  /**
   * Keep the pages' question before leaving (asked while a write is still being
   * stored). Off by default: a test that reloads or closes a page right after an
   * action would otherwise meet a dialog that playwright dismisses, so the page
   * stays; such tests go on as a page that never asks. A test of the question
   * itself turns it on and answers each dialog.
   */
  leaveQuestion?: boolean;
}

export interface Harness {
  baseUrl: string;
  browser: Browser;
  newContext(options?: Parameters<Browser['newContext']>[0], harnessOptions?: HarnessContextOptions): Promise<BrowserContext>;
  newPage(options?: Parameters<Browser['newContext']>[0]): Promise<Page>;
  close(): Promise<void>;
}

// The contexts a running test opened, closed as it ends (closeTestContexts.ts). A
// page left open keeps its timers, its saves and its frames going for the rest of
// the file: with a context per test, a file of twenty tests ended with twenty live
// pages, and eight files at once kept every core busy with pages nobody looked at.
// Contexts opened outside a test (in a beforeAll) live until the harness closes.
const testScope: { contexts: BrowserContext[] | null } = { contexts: null };

export function beginTestScope(): void {
  testScope.contexts = [];
}

export async function endTestScope(): Promise<void> {
  const opened = testScope.contexts ?? [];
  testScope.contexts = null;
  await Promise.all(opened.map((c) => c.close().catch(() => undefined)));
}

/**
 * Headless Chromium still builds each window's top chrome: every new context got
 * two omnibox popups rendered as WebUI pages in a renderer of their own, which cost
 * more CPU than the app's own start (per page opened and started: 7.5 s of CPU with
 * them, 2.2 s without; the start itself took 1.1 s, then 0.65 s).
 */
const ownDisabledFeatures = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup'];

/**
 * Chromium keeps only the last --disable-features it is given, and playwright gives
 * one of its own before ours: ours repeats playwright's list (that of the version
 * package-lock.json holds), and `checkDisabledFeatures` fails the start when
 * playwright's list has grown.
 */
const playwrightDisabledFeatures = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'TcpPortRandomizationWin',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'msForceBrowserSignIn',
  'msEdgeUpdateLaunchServicesPreferredVersion',
];

/** Fails when the browser this process started runs with a feature of either list switched on again. */
function checkDisabledFeatures(): void {
  const lists: string[][] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== process.pid) continue;
      const args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!args[0].includes('chromium')) continue;
      lists.push(...args.filter((arg) => arg.startsWith('--disable-features=')).map((arg) => arg.split('=')[1].split(',')));
    } catch {
      // ended meanwhile
    }
  }
  const given = new Set(lists.at(-1));
  const dropped = lists.flat().filter((feature) => !given.has(feature));
  if (dropped.length > 0) {
    throw new Error(`chromium runs with these features on again: ${dropped.join(', ')} (add them to the harness's list)`);
  }
}

/** `distDir`: the page build to serve; the browser tests' own (dist-e2e/) by default. */
export async function startHarness({ distDir = e2eDistDir }: { distDir?: string } = {}): Promise<Harness> {
  const server: PreviewServer = await preview({
    root: path.join(projectRoot, 'pages'),
    configFile: path.join(projectRoot, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir: distDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false, open: false },
  });
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('preview server has no port');
  const baseUrl = `http://127.0.0.1:${address.port}/`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    timeout: conditionWaitMs,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      `--disable-features=${[...playwrightDisabledFeatures, ...ownDisabledFeatures].join(',')}`,
    ],
  });
  try {
    checkDisabledFeatures();
  } catch (error) {
    await browser.close();
    throw error;
  }
  const contexts: BrowserContext[] = [];
  const newContext = async (
    options?: Parameters<Browser['newContext']>[0],
    { leaveQuestion = false }: HarnessContextOptions = {},
  ) => {
    const ctx = await browser.newContext({ locale: 'zh-CN', timezoneId: 'Asia/Shanghai', ...options });
    ctx.setDefaultTimeout(conditionWaitMs);
    ctx.setDefaultNavigationTimeout(conditionWaitMs);
    if (!leaveQuestion) {
      // Registered before the page's own listeners, it keeps them from asking.
      await ctx.addInitScript(() => window.addEventListener('beforeunload', (event) => event.stopImmediatePropagation(), true));
    }
    contexts.push(ctx);
    testScope.contexts?.push(ctx);
    return ctx;
  };
  return {
    baseUrl,
    browser,
    newContext,
    async newPage(options) {
      const ctx = await newContext(options);
      return ctx.newPage();
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => undefined);
      await browser.close();
      await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
    },
  };
}
