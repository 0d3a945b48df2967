// Quitting on a desktop that shows no tray (plain openbox, GNOME without an
// extension): closing the main window ends the program there, through the same exit
// as the tray's "退出素笺", while where a tray shows the icon it only hides the window.
// Each case runs on an X server of its own with openbox, so the shared display of the
// other desktop tests never sees this window manager or a tray come and go.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { testLimitMs } from '../limits';
import { homeOn, startDisplay, startTray, windowGeometry, type TestDisplay } from './display';
import { launchPlain, programPids, removeHome, startReadyDesktop, waitFor, type DesktopHome } from './harness';

const mainTitle = '^素笺 · 待办$';
const panelTitle = '^素笺快捷面板$';
// A program that does not end fails its launch, with what it said, before the test's own limit.
const launchLimitMs = testLimitMs - 60_000;

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

async function openboxDesktop(): Promise<{ display: TestDisplay; home: DesktopHome }> {
  const display = await startDisplay({ windowManager: 'openbox' });
  cleanup.push(() => display.stop());
  const home = homeOn(display);
  cleanup.push(() => removeHome(home));
  return { display, home };
}

/** The main window's id once it shows, or nothing while it is hidden. */
function shownMain(display: TestDisplay): string | undefined {
  try {
    return display.x('xdotool', 'search', '--onlyvisible', '--name', mainTitle).split('\n')[0] || undefined;
  } catch {
    return undefined; // xdotool ends with 1 when nothing matches
  }
}

/** Alt+F4, which openbox turns into the window's close request. */
async function closeByWindowManager(display: TestDisplay): Promise<void> {
  const id = await waitFor('the main window', () => shownMain(display));
  display.x('xdotool', 'windowactivate', '--sync', id);
  display.x('xdotool', 'key', 'alt+F4');
}

describe('openbox without a tray', () => {
  it('ends with code 0 after the exit notices when the main window is closed', async () => {
    const { display, home } = await openboxDesktop();
    const exited = launchPlain(home, [], launchLimitMs);
    await closeByWindowManager(display);
    expect(await exited).toBe(0);
    const saved = JSON.parse(readFileSync(path.join(home.dataDir, '.window-state.json'), 'utf8'));
    // Shown again at the next start, where it was.
    expect(saved.main).toMatchObject({ visible: true });
  });

  it('keeps a task added right before the title bar close button', async () => {
    const { display, home } = await openboxDesktop();
    const app = await startReadyDesktop({ home });
    cleanup.push(() => app.close());
    const id = await waitFor('the main window', () => shownMain(display));
    display.x('xdotool', 'windowactivate', '--sync', id);
    await waitFor('the quick-add field', () =>
      app.execute<boolean>("const i = document.querySelector('[data-quick-add] input'); i?.focus(); return !!i"),
    );
    display.x('xdotool', 'type', '--delay', '20', 'pay the rent');
    display.x('xdotool', 'key', 'Return');
    await waitFor('the new task', () =>
      app.execute<boolean>(
        "return [...document.querySelectorAll('[data-todo-id]')].some((el) => el.textContent.includes('pay the rent'))",
      ),
    );
    // The program ends inside this click: the driver may get no answer.
    await app
      .execute('setTimeout(() => document.querySelector(\'[data-window-controls] [title="关闭"]\').click(), 0)')
      .catch(() => undefined);
    await waitFor('the program to end', () => programPids(home).length === 0, 30000);
    const stored = execFileSync('sqlite3', [path.join(home.dataDir, 'brisklist.db'), 'SELECT title FROM todos'], {
      encoding: 'utf8',
    });
    expect(stored.split('\n')).toContain('pay the rent');
    expect(existsSync(path.join(home.dataDir, '.window-state.json'))).toBe(true);
  });

  it('hides the main window while a tray started later shows the icon, and quits again once it is gone', async () => {
    const { display, home } = await openboxDesktop();
    const exited = launchPlain(home, [], launchLimitMs);
    await waitFor('the main window', () => shownMain(display));
    const tray = await startTray(display);
    cleanup.push(() => tray.stop());
    await tray.iconDocked();
    await closeByWindowManager(display);
    await waitFor('main hidden', () => !shownMain(display));
    expect(programPids(home)).toHaveLength(1);

    await tray.stop();
    // The tray is gone for the program once the X server has let go of its selection,
    // a moment after the tray's process ended: the server may not have run meanwhile.
    await waitFor('the tray to leave the screen', () => !display.selectionOwned('_NET_SYSTEM_TRAY_S0'));
    // A second launch shows the main window where no tray could, and opens the quick
    // panel, which takes the keyboard: the close is for the main window once the panel
    // stands open (its focus request went out as it began to slide).
    expect(await launchPlain(home)).toBe(0);
    await waitFor('the quick panel open', () => windowGeometry(display, panelTitle).x === 1920 - 360);
    await closeByWindowManager(display);
    expect(await exited).toBe(0);
  });
});
