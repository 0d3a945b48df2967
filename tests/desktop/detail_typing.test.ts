// Text typed with the real keyboard into the detail panel and never left (the caret
// still in the field), then the way out taken right after the last key: the program
// quits (Alt+F4 where no tray shows, the tray's "退出素笺", a termination signal) or
// the main window closes to the tray. What was typed must be stored every time.
//
// The keys are typed while the page is busy (a long task on its thread, as a loaded
// machine or a long render makes it), so they wait in WebKit's queue for the web
// process when the way out is taken: the quit must not overtake them, nor end before
// they are written. Each case runs on an X server of its own with openbox, with or
// without an XEmbed tray.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { startDisplay, startTray, homeOn, type TestDisplay, type TestTray } from './display';
import {
  programPids,
  reloadMain,
  removeHome,
  runSql,
  startReadyDesktop,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';
import { click, focusedOn, pressKeys, typeText } from './realInput';

const taskId = 500;

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

interface Stored {
  title: string;
  note: string;
}

/** The task as the database file holds it, read beside the program (or after it). */
function storedOnDisk(home: DesktopHome): Stored | undefined {
  const text = execFileSync(
    'sqlite3',
    ['-json', path.join(home.dataDir, 'brisklist.db'), `SELECT title, note FROM todos WHERE id = ${taskId}`],
    { encoding: 'utf8' },
  );
  const rows = text.trim() ? (JSON.parse(text) as Stored[]) : [];
  return rows[0];
}

interface Case {
  display: TestDisplay;
  tray?: TestTray;
  home: DesktopHome;
}

interface WayOut {
  how: string;
  tray: boolean;
  field: 'title' | 'note';
  /** Whether the program ends; otherwise its main window only hides. */
  quits: boolean;
  beforeTyping?(c: Case): void;
  leave(c: Case): Promise<void> | void;
}

const signal = (home: DesktopHome, name: NodeJS.Signals) => {
  for (const pid of programPids(home)) process.kill(pid, name);
};

const ways: WayOut[] = [
  {
    how: 'Alt+F4 without a tray (a quit)',
    tray: false,
    field: 'note',
    quits: true,
    leave: ({ display }) => pressKeys(display, 'alt+F4'),
  },
  {
    how: 'the tray menu\'s "退出素笺"',
    tray: true,
    field: 'title',
    quits: true,
    async leave({ display, tray }) {
      const menu = await tray!.openMenu();
      // The last of the menu's three items, "退出素笺", chosen with the pointer.
      display.x(
        'xdotool',
        'mousemove',
        String(menu.x + Math.round(menu.width / 2)),
        String(menu.y + Math.round((menu.height * 5) / 6)),
        'click',
        '1',
      );
    },
  },
  {
    how: 'SIGTERM',
    tray: false,
    field: 'note',
    quits: true,
    leave: ({ home }) => signal(home, 'SIGTERM'),
  },
  {
    // The keys and the signal wait together for the program: the keys must still
    // reach the page, although the windows hide for the quit.
    how: 'SIGTERM before the keys are read',
    tray: false,
    field: 'title',
    quits: true,
    beforeTyping: ({ home }) => signal(home, 'SIGSTOP'),
    leave: ({ home }) => {
      signal(home, 'SIGTERM');
      signal(home, 'SIGCONT');
    },
  },
  {
    how: 'Alt+F4 to the tray',
    tray: true,
    field: 'title',
    quits: false,
    leave: ({ display }) => pressKeys(display, 'alt+F4'),
  },
];

/** Opens the task's panel with the real pointer and puts the caret in the field with it. */
async function caretInto(display: TestDisplay, app: DesktopSession, field: WayOut['field']): Promise<void> {
  await click(display, app, 'main', `[data-todo-id="${taskId}"] button[data-drag-ok]`);
  // Clicked once it has slid in: a click during the slide lands where it was.
  await waitFor('the panel in place', () =>
    app.execute<boolean>(
      `const panel = document.querySelector('[data-slide-over="shown"] [data-slide-panel]');
       return !!panel && Math.abs(panel.getBoundingClientRect().right - window.innerWidth) < 0.5;`,
    ),
  );
  const selector = `[data-detail-card="${field}"] textarea`;
  await click(display, app, 'main', selector);
  await focusedOn(app, selector);
}

describe('typing in the detail panel, then leaving at once', () => {
  it.each(ways)('keeps what was typed when leaving by $how', async (way) => {
    const display = await startDisplay({ windowManager: 'openbox' });
    cleanup.push(() => display.stop());
    const home = homeOn(display);
    cleanup.push(() => removeHome(home));
    const c: Case = { display, home };
    if (way.tray) {
      c.tray = await startTray(display);
      cleanup.push(() => c.tray!.stop());
    }
    let app = await startReadyDesktop({ home });
    cleanup.push(() => app.close());
    // Closing goes to the tray only once the icon shows there.
    await c.tray?.iconDocked();
    await runSql(
      app,
      'execute',
      `INSERT INTO todos (id, list_id, title, note, sort_order) VALUES (${taskId}, (SELECT min(id) FROM lists), '甲', '', 1)`,
    );
    await reloadMain(app);
    await caretInto(display, app, way.field);

    const typed = ' buy H0';
    const expected: Stored = way.field === 'title' ? { title: `甲${typed}`, note: '' } : { title: '甲', note: typed };
    // The first key takes the page's thread for a while: the keys after it wait in
    // WebKit's queue for the web process.
    await app.execute(
      `addEventListener('keydown', () => { const end = performance.now() + 3000; while (performance.now() < end); },
         { capture: true, once: true });`,
    );
    way.beforeTyping?.(c);
    typeText(display, typed);
    await way.leave(c);

    if (way.quits) {
      await waitFor('the program to end', () => programPids(home).length === 0);
    } else {
      await waitFor('the typed text stored', () => JSON.stringify(storedOnDisk(home)) === JSON.stringify(expected));
      signal(home, 'SIGKILL');
      await waitFor('the program to end', () => programPids(home).length === 0);
    }
    await app.close();
    expect(storedOnDisk(home)).toEqual(expected);

    // After a restart the text is still there, and no draft is left to write.
    app = await startReadyDesktop({ home });
    await waitFor('the draft gone', () => app.execute<boolean>(`return localStorage.getItem('brisklist-detail-draft') === null`));
    expect(storedOnDisk(home)).toEqual(expected);
  });
});
