// Both windows' pages run in one web process. When it dies (killed here with
// SIGKILL), both windows load their pages again: the main page's start seeds the
// default list once more, the quick panel's start docks its window again, and the
// global shortcut's event reaches the new quick panel page. The program runs
// without WebDriver here: WebDriver ends its session when a page's process dies.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { binary, makeHome, removeHome, waitFor, webProcesses, type DesktopHome } from './harness';

const collapsedX = 1917;
const expandedX = 1560;

let home: DesktopHome | null = null;
let program: ChildProcess | null = null;
afterEach(async () => {
  if (program && program.exitCode === null) {
    const ended = new Promise((resolve) => program!.once('exit', resolve));
    program.kill('SIGTERM');
    await ended;
  }
  program = null;
  if (home) await removeHome(home);
  home = null;
});

function sql(db: string, statement: string): string {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

function drawerX(): number | undefined {
  try {
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^素笺快捷面板$'], { encoding: 'utf8' })
      .trim()
      .split('\n')[0];
    const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
    return Number(/^X=(-?\d+)/m.exec(geometry)?.[1]);
  } catch {
    return undefined; // not mapped (yet)
  }
}

it('a crash of the shared web process reloads both windows, which start over and hear events again', async () => {
  home = makeHome();
  program = spawn(binary, [], { env: home.env, stdio: 'ignore' });
  const db = path.join(home.dataDir, 'brisklist.db');
  await waitFor('the docked quick panel', () => drawerX() === collapsedX);
  await waitFor('the default list', () => sql(db, 'SELECT count(*) FROM lists') === '1');
  const [shared, ...others] = webProcesses(home.root);
  expect(others).toEqual([]);

  // Undone only by the pages' own start: the main page seeds a missing default
  // list, the quick panel page docks its window.
  sql(db, 'DELETE FROM lists');
  const id = execFileSync('xdotool', ['search', '--name', '^素笺快捷面板$'], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowmove', id, '100', '100']);
  await waitFor('the moved quick panel', () => drawerX() === 100);

  process.kill(shared, 'SIGKILL');
  await waitFor('the default list seeded again', () => sql(db, 'SELECT count(*) FROM lists') === '1');
  await waitFor('the quick panel docked again', () => drawerX() === collapsedX);
  expect(webProcesses(home.root)).not.toContain(shared);
  expect(program.exitCode).toBeNull();

  execFileSync('xdotool', ['key', 'ctrl+shift+l']);
  await waitFor('the quick panel opened by the shortcut', () => drawerX() === expandedX);
});
