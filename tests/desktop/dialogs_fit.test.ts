/** @vitest-environment-options {"windowManager": false} */
// The program's file dialogs on a 1366x768 screen, opened with the real pointer: a
// file chooser sized for a larger screen (GTK's default one is 1096x822 here) must
// still show whole, its buttons in reach, inside the work area, whatever the window
// manager does: openbox cuts a window to the screen itself, a bare X server shows it
// as asked, and xfwm4 places and frames it in its own way. The chooser of a task's
// image goes the same way (a view under WebDriver hands its file inputs to the
// driver, so the native tests open that one). Each case runs on an X server of its
// own; the file's own display goes unused.
import { afterEach, describe, it } from 'vitest';
import { homeOn, startDisplay, workArea, type Geometry, type TestDisplay, type WindowManager } from './display';
import { closeDesktop, pagesSettled, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { click, pressKeys } from './realInput';

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

const inside = (g: Geometry, area: Geometry) =>
  g.x >= area.x && g.y >= area.y && g.x + g.width <= area.x + area.width && g.y + g.height <= area.y + area.height;

interface Desktop {
  display: TestDisplay;
  app: DesktopSession;
}

async function start(windowManager: WindowManager): Promise<Desktop> {
  const display = await startDisplay({ windowManager, width: 1366, height: 768 });
  cleanup.push(() => display.stop());
  const app = await startReadyDesktop({ home: homeOn(display) });
  cleanup.push(() => closeDesktop(app));
  await pagesSettled(app);
  return { display, app };
}

/**
 * Where the client area (buttons and all) of the dialog with this title is, once it
 * shows. Read with xwininfo: xdotool counts a framed window's frame into its place twice.
 */
function dialogGeometry(display: TestDisplay, title: string): Geometry | undefined {
  try {
    const id = display.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    if (!id) return undefined;
    const info = display.x('xwininfo', '-id', id);
    const read = (key: string) => Number(new RegExp(`${key}:\\s+(-?\\d+)`).exec(info)?.[1]);
    return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
  } catch {
    return undefined; // not there (yet), or gone while we looked
  }
}

/** Waits until the dialog, fitted by the program once the window manager framed it, lies in the work area. */
async function dialogInside(display: TestDisplay, title: string): Promise<void> {
  // A bare X server has no work area of its own: the screen is all of it.
  const area = display.x('xprop', '-root').includes('_NET_WORKAREA')
    ? workArea(display)
    : { x: 0, y: 0, width: 1366, height: 768 };
  await waitFor(`the dialog "${title}"`, () => dialogGeometry(display, title));
  await waitFor(`"${title}" inside ${JSON.stringify(area)}`, () => {
    const g = dialogGeometry(display, title);
    return !!g && inside(g, area);
  });
}

const dialogGone = (display: TestDisplay, title: string) =>
  waitFor(`the dialog "${title}" closed`, () => {
    try {
      return !display.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`);
    } catch {
      return true;
    }
  });

describe('file dialogs on a 1366x768 screen', () => {
  it.each(['none', 'openbox', 'xfwm4'] as const)(
    'the save dialog of an export lies in the work area (window manager: %s), and Escape cancels it',
    async (windowManager) => {
      const { display, app } = await start(windowManager);
      await click(display, app, 'main', '[data-settings-button]');
      await click(display, app, 'main', '[data-backup-export]');
      await dialogInside(display, '保存文件');
      pressKeys(display, 'Escape');
      await dialogGone(display, '保存文件');
    },
  );
});
