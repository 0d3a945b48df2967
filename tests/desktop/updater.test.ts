// Self-update of the real program, end to end: a local https server of the test's
// own certificate authority offers a newer "program" signed with a throwaway
// minisign key; the program installs it over its own file and restarts into it.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { binary, closeDesktop, launchPlain, makeHome, repoRoot, startDesktop, waitFor, type DesktopHome } from './harness';

let work: string;
let server: ChildProcess;
let port: number;

const run = (cmd: string, args: string[]) => execFileSync(cmd, args, { cwd: work, stdio: 'ignore' });

beforeAll(async () => {
  const home = makeHome();
  work = path.join(home.root, 'update-server');
  mkdirSync(path.join(work, 'served'), { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.crt', '-days', '1', '-subj', '/CN=updater-test-ca']);
  run('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1']);
  writeFileSync(path.join(work, 'san.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  run('openssl', [
    'x509',
    '-req',
    '-in',
    'server.csr',
    '-CA',
    'ca.crt',
    '-CAkey',
    'ca.key',
    '-CAcreateserial',
    '-out',
    'server.crt',
    '-days',
    '1',
    '-extfile',
    'san.cnf',
  ]);
  run('minisign', ['-G', '-W', '-f', '-p', 'update.pub', '-s', 'update.key']);

  server = spawn(
    '/usr/bin/python3',
    [
      path.join(repoRoot, 'tests/native/updater_server.py'),
      path.join(work, 'served'),
      path.join(work, 'server.crt'),
      path.join(work, 'server.key'),
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const firstLine = await new Promise<string>((resolve) => createInterface({ input: server.stdout! }).once('line', resolve));
  port = Number(firstLine);
});

afterAll(() => {
  server?.kill();
  if (work) rmSync(path.dirname(work), { recursive: true, force: true });
});

/** A copy of the program in a folder of its own, which the update may replace. */
function installCopy(home: DesktopHome): string {
  const dir = path.join(home.root, 'opt');
  mkdirSync(dir);
  const copy = path.join(dir, 'brisklist');
  copyFileSync(binary, copy);
  chmodSync(copy, 0o755);
  return copy;
}

// The "new version": records that it ran, with which arguments, and whether the
// single-instance lock was free for it to take.
const newProgram = `#!/bin/sh
exec 9>"$XDG_RUNTIME_DIR/com.brisklist.desktop/instance.lock"
if flock -n 9; then lock=free; else lock=held; fi
printf '%s\\n%s\\n' "$lock" "$*" > "$HOME/new-version-ran"
`;

describe('self-update', () => {
  it('installs a signed newer version over its own file and restarts into it, handing over the instance', async () => {
    const served = path.join(work, 'served');
    writeFileSync(path.join(served, 'brisklist-0.3.0'), newProgram);
    // The trusted comment names the release the signature is for.
    run('minisign', [
      '-S',
      '-s',
      'update.key',
      '-m',
      path.join(served, 'brisklist-0.3.0'),
      '-t',
      'version:0.3.0 file:brisklist-0.3.0',
    ]);
    writeFileSync(
      path.join(served, 'manifest.json'),
      JSON.stringify({
        version: '0.3.0',
        url: `https://127.0.0.1:${port}/files/brisklist-0.3.0`,
        signature: readFileSync(path.join(served, 'brisklist-0.3.0.minisig'), 'utf8'),
      }),
    );
    const home = makeHome();
    const settings = path.join(home.root, 'updater.json');
    writeFileSync(
      settings,
      JSON.stringify({
        endpoint: `https://127.0.0.1:${port}/files/manifest.json`,
        pubkey: readFileSync(path.join(work, 'update.pub'), 'utf8'),
        ca_file: path.join(work, 'ca.crt'),
      }),
    );
    const copy = installCopy(home);
    const settingsArg = `--updater-test-settings=${settings}`;
    const app = await startDesktop({ home, binary: copy, args: [settingsArg] });
    try {
      await app.pageReady();
      const found = await app.invoke<{ version: string; currentVersion: string }>('plugin:updater|check', {
        headers: { 'X-App-Version': '0.2.0' },
        timeout: 15000,
      });
      expect(found).toEqual({ ok: true, value: { version: '0.3.0', currentVersion: '0.2.0' } });
      expect(await app.invoke('plugin:updater|download_and_install', { version: '0.3.0' })).toEqual({ ok: true, value: null });
      expect(readFileSync(copy, 'utf8')).toBe(newProgram);

      // Later than the script's answer: the driver loses the program when it restarts.
      await app.execute(`setTimeout(() => window.__BRISKLIST_IPC__.invoke('plugin:process|restart', {}), 200); return true;`);
      const marker = path.join(home.root, 'new-version-ran');
      await waitFor('the new version to run', () => existsSync(marker) && readFileSync(marker, 'utf8').includes('\n'));
      const [lock, args] = readFileSync(marker, 'utf8').split('\n');
      expect(lock).toBe('free');
      expect(args).toBe(`--automation ${settingsArg}`);
    } finally {
      await closeDesktop(app);
    }
  });

  it("answers a restart that cannot start the program with the system's text and runs on", async () => {
    const home = makeHome();
    const copy = installCopy(home);
    const app = await startDesktop({ home, binary: copy });
    try {
      await app.pageReady();
      rmSync(copy);
      expect(await app.invoke('plugin:process|restart')).toEqual({
        ok: false,
        error: 'No such file or directory (os error 2)',
      });
      // Still running, and still the instance: a further launch hands over to it and ends.
      expect(await app.execute<number>('return 1 + 1;')).toBe(2);
      expect(await launchPlain(home)).toBe(0);
    } finally {
      await closeDesktop(app);
    }
  });
});
