// Folders that cannot be written. The tests run as root, whom a chmod does not stop,
// so the program runs in a mount namespace of its own where the folder is bound
// read-only: there every write into it fails with EROFS, root's included.
// A read-only data folder: the main page must come up with its database error screen
// naming the reason; once the folder takes writes again (the bind is lifted inside
// that namespace), "重试" starts it. A read-only cache folder costs the pages nothing
// they keep.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import {
  binary,
  makeHome,
  programPids,
  removeHome,
  runSql,
  startDesktop,
  startReadyDesktop,
  switchToPage,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';
import { click, fileDisplay } from './realInput';

let home: DesktopHome | null = null;
let app: DesktopSession | null = null;
afterEach(async () => {
  await app?.close();
  app = null;
  if (home) await removeHome(home);
  home = null;
});

/** A launcher the driver starts in place of the program: the same program, with `folder` read-only. */
function readOnlyLauncher(home: DesktopHome, folder: string): string {
  const script = path.join(home.root, 'read-only-folder.sh');
  writeFileSync(
    script,
    `#!/bin/bash
exec unshare -m --propagation private bash -c 'mount --bind -o ro "$1" "$1" && shift && exec "$@"' bash "${folder}" "${binary}" "$@"
`,
    { mode: 0o755 },
  );
  return script;
}

interface ErrorScreen {
  heading: string;
  reason: string;
  button: string;
}

const errorScreen = (session: DesktopSession) =>
  session.execute<ErrorScreen | null>(
    `const screen = document.querySelector('[data-init-error]');
     if (!screen) return null;
     const [heading, reason, button] = Array.from(screen.children).map((el) => el.textContent);
     return { heading, reason, button };`,
  );

const titlesShown = (session: DesktopSession) =>
  session.execute<string[]>(`return Array.from(document.querySelectorAll('[data-todo-card]')).map((el) => el.textContent);`);

it.each([
  { name: 'on a first start', earlierRun: false },
  { name: 'holding the database and web storage of an earlier run', earlierRun: true },
])('a read-only data folder $name shows the database error screen with the reason', async ({ earlierRun }) => {
  home = makeHome();
  if (earlierRun) {
    const first = await startReadyDesktop({ home });
    await waitFor('the main page', () => first.execute<boolean>("return !!document.querySelector('[data-main-body]')"));
    await runSql(first, 'execute', "INSERT INTO todos (list_id, title) SELECT id, '早先的待办' FROM lists LIMIT 1");
    await first.close();
  } else {
    mkdirSync(home.dataDir, { recursive: true });
  }

  app = await startDesktop({ home, binary: readOnlyLauncher(home, home.dataDir) });
  await switchToPage(app, 'main');
  const session = app;
  const shown = await waitFor('the database error screen', () => errorScreen(session).then((s) => s ?? false));
  expect(shown).toEqual({ heading: '本地数据库初始化失败', reason: 'Read-only file system (os error 30)', button: '重试' });

  // The folder takes writes again: the bind is lifted in the program's own namespace.
  const [pid] = programPids(home);
  execFileSync('nsenter', ['-t', String(pid), '-m', 'umount', home.dataDir]);
  await click(fileDisplay(), app, 'main', '[data-init-error] button');
  await waitFor('the main page', () => session.execute<boolean>("return !!document.querySelector('[data-main-body]')"));
  if (earlierRun)
    await waitFor('the earlier task', async () => (await titlesShown(session)).some((t) => t.includes('早先的待办')));
});

it("a read-only cache folder keeps the pages' local storage across a restart", async () => {
  home = makeHome();
  const cache = home.env.XDG_CACHE_HOME ?? '';
  const launcher = readOnlyLauncher(home, cache);
  app = await startReadyDesktop({ home, binary: launcher });
  await app.execute(`localStorage.setItem('read-only-cache', 'kept');`);
  await app.close();
  app = await startReadyDesktop({ home, binary: launcher });
  const session = app;
  await waitFor('the main page', () => session.execute<boolean>("return !!document.querySelector('[data-main-body]')"));
  expect(await app.execute<string | null>(`return localStorage.getItem('read-only-cache');`)).toBe('kept');
});
