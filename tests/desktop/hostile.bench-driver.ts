// A broken or hostile page (bench/native.bench.sh): each reproduction acted out by
// script in the real program's page, with what it costs the program. Each runs in a
// program of its own start, and for each: its answer and how long it took, the
// longest the main loop took to answer the window manager's ping meanwhile
// (tests/native/x_ping.cpp pings the main window every 10 ms), the peak resident
// memory of the program and of its page process, and how long the program then takes
// to quit, with its exit code (through a wrapper). After the last, statements that
// would run for ever, a launch must start.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { appendFileSync, chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { it } from 'vitest';
import { limitLine } from '../../bench/goalLine';
import {
  appDb,
  binary,
  launchPlain,
  makeHome,
  programPids,
  removeHome,
  startReadyDesktop,
  waitFor,
  webProcesses,
} from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const pingLimitMs = 100;
const memoryLimitMiB = 1024;
const quitLimitMs = 5000;

/** Resident memory now, in MiB, of a process; 0 once it has gone. */
function residentMiB(pid: number): number {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8')
      .split('\n')
      .find((l) => l.startsWith('VmRSS:'));
    return line ? Number(line.split(/\s+/)[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/** CPU time so far of a process's main thread, in ms. */
function mainThreadCpuMs(pid: number): number {
  try {
    const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch {
    return 0;
  }
}

/** The ping tool on the main window; `mark` yields the worst wait since the last mark. */
function startPing(window: string): { mark(name: string): Promise<number>; stop(): void } {
  const tool: ChildProcess = spawn(path.join(path.dirname(binary), 'x_ping'), [window, '10'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let buffer = '';
  const waiting = new Map<string, (ms: number) => void>();
  tool.stdout?.on('data', (chunk: Buffer) => {
    buffer += chunk.toString();
    for (let end; (end = buffer.indexOf('\n')) >= 0; buffer = buffer.slice(end + 1)) {
      const [word, name, ms] = buffer.slice(0, end).split(' ');
      if (word === 'worst') waiting.get(name)?.(Number(ms));
    }
  });
  return {
    mark: (name) =>
      new Promise<number>((resolve) => {
        waiting.set(name, resolve);
        tool.stdin?.write(`mark ${name}\n`);
      }),
    stop: () => tool.stdin?.end(),
  };
}

/** Serves every GET with the body named by the path's first part (`/<name>/...`). */
async function bodyServer(bodies: Record<string, Buffer>): Promise<{ port: number; close(): void }> {
  const server = http.createServer((request, response) => {
    const body = bodies[(request.url ?? '').split('/')[1]];
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-length': body.length }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  return { port: (server.address() as net.AddressInfo).port, close: () => server.close() };
}

const MiB = 1024 * 1024;

it('measures what a hostile page costs the program', { timeout: 1800000 }, async () => {
  const home = makeHome();
  const exitCodeFile = path.join(home.root, 'exit-code');
  const wrapper = path.join(home.root, 'brisklist-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${exitCodeFile}"\n`);
  chmodSync(wrapper, 0o755);

  const silent = net.createServer(() => {}); // a WebDAV server that never answers
  await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', () => resolve()));
  const stalled = (silent.address() as net.AddressInfo).port;
  // Bodies just under the old cap of a backup, and one of bytes that are not UTF-8.
  const dav = await bodyServer({ under: Buffer.alloc(64 * MiB - 1024, 'a'), ff: Buffer.alloc(64 * MiB, 0xff) });
  const file = (name: string, size: number) => {
    const at = path.join(home.root, name);
    writeFileSync(at, '{"x":"' + 'a'.repeat(size - 8) + '"}');
    return JSON.stringify(at);
  };
  const small = file('small.json', 16);
  const fourMiB = file('four.json', 4 * MiB);
  const sixtyMiB = file('sixty.json', 60 * MiB);
  const endless = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT max(i) FROM n';

  // Each runs in the page and resolves with a short description of its answers.
  const cases: Array<[string, string]> = [
    [
      'a request nested 140,000 deep, as an event and as the values of a statement',
      `const deep = '['.repeat(140000) + ']'.repeat(140000);
       // Through the bridge's channel, as the bridge sends a text this long.
       const post = (text) => fetch('brisklist://app/__bridge__/request', { method: 'POST', body: text }).then((r) => r.text())
         .then((id) => window.webkit.messageHandlers.brisklist.postMessage({ request: id }))
         .then(() => 'answered', (e) => JSON.parse(e.message).message);
       return Promise.all([post('{"cmd":"plugin:event|emit","args":{"event":"x","payload":' + deep + '}}'),
         post('{"cmd":"plugin:sql|execute","args":{"db":"' + db + '","query":"SELECT ?","values":' + deep + '}}')])
         .then((a) => a.join(' / '));`,
    ],
    [
      "'SELECT 1;\\0' and four instr() calls on 8 MB",
      `const sql = (query) => bridge.invoke('plugin:sql|execute', { db, query, values: [] }).then(() => 'ok', (e) => e.message);
       return Promise.all([sql('SELECT 1;\\u0000'), ...Array.from({ length: 4 }, () =>
         sql("SELECT instr(printf('%.*c', 8000000, 'a'), printf('%.*c', 4000, 'a') || 'b')"))]).then((a) => a.join(' / '));`,
    ],
    [
      "execute('BEGIN') and 12 inserts",
      `const sql = (query, values = []) => bridge.invoke('plugin:sql|execute', { db, query, values }).then(() => 'ok', (e) => e.message);
       return Promise.all([sql('BEGIN'), ...Array.from({ length: 12 }, (_, i) =>
         sql('INSERT INTO tags (name) VALUES (?)', ['bench ' + i]))]).then((a) => a.join(' / '));`,
    ],
    [
      'a generated column and an expression index',
      `const sql = (query) => bridge.invoke('plugin:sql|execute', { db, query, values: [] }).then(() => 'ok', (e) => e.message);
       return Promise.all([sql('ALTER TABLE todos ADD COLUMN g TEXT GENERATED ALWAYS AS (json(title)) VIRTUAL'),
         sql("CREATE INDEX e ON todos(json_extract(note, '$'))")]).then((a) => a.join(' / '));`,
    ],
    [
      'a select of 248 MiB of text',
      `const q = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) SELECT printf('%.*c', 32505856, 'a') AS t FROM n";
       return bridge.invoke('plugin:sql|select', { db, query: q, values: [] })
         .then((rows) => rows.length + ' rows of ' + rows[0].t.length + ' characters', (e) => e.message);`,
    ],
    [
      'a select of 32 MiB blobs past the cap',
      `const q = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4) SELECT zeroblob(33554432) AS b FROM n";
       return bridge.invoke('plugin:sql|select', { db, query: q, values: [] }).then(() => 'answered', (e) => e.message);`,
    ],
    [
      'four such selects at once',
      `const q = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4) SELECT zeroblob(33554432) AS b FROM n";
       return Promise.all(Array.from({ length: 4 }, () => bridge.invoke('plugin:sql|select', { db, query: q, values: [] })
         .then(() => 'answered', (e) => e.message))).then((a) => a.join(' / '));`,
    ],
    [
      'selects in parts whose later parts are never asked for, one after another',
      `const q = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) SELECT zeroblob(1048576) AS b FROM n";
       const firsts = [];
       for (let i = 0; i < 8; i++) {
         firsts.push(await bridge.invoke('plugin:sql|select', { db, query: q, values: [], packed: true })
           .then((r) => 'part', (e) => e.message));
       }
       return firsts.join(' / ');`,
    ],
    [
      'selects of 248 MiB whose replies are never fetched, one after another',
      `const q = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) SELECT printf('%.*c', 32505856, 'a') AS t FROM n";
       const post = () => window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify(
         { cmd: 'plugin:sql|select', args: { db, query: q, values: [] } })).then((r) => typeof r === 'object' ? 'held' : 'answered', (e) => JSON.parse(e.message).message);
       const said = [];
       for (let i = 0; i < 8; i++) said.push(await post());
       return said.join(' / ');`,
    ],
    [
      '64 backup files of 4 MiB read at once',
      `return Promise.all(Array.from({ length: 64 }, () => bridge.invoke('backup_read_file', { path: ${fourMiB} })
         .then((t) => t.length, (e) => e.message))).then((a) => a.filter((x) => x === 4 * 1048576).length + ' of 64 read whole');`,
    ],
    [
      '16 backup files of 60 MiB read at once',
      `return Promise.all(Array.from({ length: 16 }, () => bridge.invoke('backup_read_file', { path: ${sixtyMiB} })
         .then((t) => t.length, (e) => e.message))).then((a) => a.filter((x) => x === 60 * 1048576).length + ' of 16 read whole');`,
    ],
    [
      'eight WebDAV downloads just under 64 MiB at once',
      `return Promise.all(Array.from({ length: 8 }, () => bridge.invoke('webdav_download', { base: 'http://127.0.0.1:${dav.port}/under',
         username: 'u', password: 'p', file: 'b.json' }).then((t) => t.length, (e) => e.message)))
         .then((a) => a.filter((x) => x === 64 * 1048576 - 1024).length + ' of 8 whole');`,
    ],
    [
      'a WebDAV download of 64 MiB of 0xFF bytes',
      `return bridge.invoke('webdav_download', { base: 'http://127.0.0.1:${dav.port}/ff', username: 'u', password: 'p',
         file: 'b.json' }).then((t) => t.length + ' characters', (e) => e.message);`,
    ],
    [
      'a request of 512 MiB, as a script message and through the bridge',
      `const big = '"' + 'x'.repeat(512 * 1048576) + '"';
       const direct = await window.webkit.messageHandlers.brisklist.postMessage(
         '{"cmd":"plugin:event|emit","args":{"event":"x","payload":' + big + '}}').then(() => 'answered', (e) => JSON.parse(e.message).message);
       const bridged = await bridge.invoke('plugin:event|emit', { event: 'x', payload: big }).then(() => 'answered', (e) => e.message);
       return direct + ' / ' + bridged;`,
    ],
    [
      '12 events of 32 MiB for the quick panel, and 64 of 64 KiB for a page that does not listen',
      `const emit = (size) => bridge.invoke('plugin:event|emit_to',
         { target: 'drawer', event: 'never-listened', payload: 'x'.repeat(size - 16) }).then(() => 'ok', (e) => e.message);
       const big = [];
       for (let i = 0; i < 3; i++) big.push(...await Promise.all(Array.from({ length: 4 }, () => emit(32 * 1048576))));
       const small = await Promise.all(Array.from({ length: 64 }, () => emit(64 * 1024)));
       return big.filter((x) => x === 'ok').length + ' of 12 and ' + small.filter((x) => x === 'ok').length + ' of 64 taken';`,
    ],
    [
      'ten stalled WebDAV downloads, then a backup file',
      `for (let i = 0; i < 10; i++) bridge.invoke('webdav_download', { base: 'http://127.0.0.1:${stalled}/dav',
         username: 'u', password: 'p', file: 'b.json' }).catch(() => {});
       const t = performance.now();
       return bridge.invoke('backup_read_file', { path: ${small} })
         .then(() => 'backup file read after ' + Math.round(performance.now() - t) + ' ms');`,
    ],
    [
      'loads of 150 database names',
      `return Promise.all(Array.from({ length: 150 }, (_, i) => bridge.invoke('plugin:sql|load', { db: 'sqlite:bench-' + i + '.db' })
         .then(() => 'ok', (e) => e.message))).then((a) => a.filter((x) => x === 'ok').length + ' of 150 loaded');`,
    ],
    [
      'set_size 30000 x 30000',
      `return bridge.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Physical', width: 30000, height: 30000 } })
         .then(() => bridge.invoke('plugin:window|inner_size', { label: 'main' })).then((s) => 'now ' + s.width + ' x ' + s.height);`,
    ],
    [
      'eight statements that would run for ever (four at work)',
      `for (let i = 0; i < 8; i++) bridge.invoke('plugin:sql|select', { db, query: ${JSON.stringify(endless)}, values: [] }).catch(() => {});
       await new Promise((resolve) => setTimeout(resolve, 2000));
       return 'running';`,
    ],
  ];

  const only = process.env.HOSTILE_BENCH_ONLY;
  for (const [what, body] of cases) {
    if (only && !only.split('|').some((part) => what.includes(part))) continue;
    rmSync(exitCodeFile, { force: true });
    const app = await startReadyDesktop({ home, binary: wrapper });
    const [pid] = programPids(home);
    const window = await waitFor('the main window', () => {
      try {
        return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^素笺 · 待办$'], {
          encoding: 'utf8',
        })
          .trim()
          .split('\n')[0];
      } catch {
        return undefined;
      }
    });
    const ping = startPing(window);
    await ping.mark('start');
    let peakProgram = 0;
    let peakPage = 0;
    const sample = () => {
      peakProgram = Math.max(peakProgram, residentMiB(pid));
      for (const web of webProcesses(home.root)) peakPage = Math.max(peakPage, residentMiB(web));
    };
    sample();
    const sampler = setInterval(sample, 50);
    const cpuBefore = mainThreadCpuMs(pid);
    const started = Date.now();
    const said = await app.executeAsync<string>(
      `const done = arguments[0];
       const bridge = window.__BRISKLIST_IPC__, db = ${JSON.stringify(appDb)};
       (async () => { ${body} })().then(done, (e) => done('failed: ' + e));`,
    );
    const tookMs = Date.now() - started;
    const mainCpuMs = mainThreadCpuMs(pid) - cpuBefore;
    sample();
    const worst = await ping.mark('case');
    ping.stop();
    // Then the program is asked to quit, with whatever the case left running.
    const asked = Date.now();
    process.kill(pid, 'SIGTERM');
    await waitFor('the program to end', () => existsSync(exitCodeFile) && programPids(home).length === 0, 120000);
    const quitMs = Date.now() - asked;
    clearInterval(sampler);
    await app.close();
    report(`${what}: ${said}; answered in ${tookMs} ms`);
    report(`  ${limitLine('main loop answer to a ping, worst', worst, pingLimitMs)}`);
    report(`  main thread CPU time meanwhile: ${Math.round(mainCpuMs)} ms`);
    report(`  ${limitLine('program resident memory, peak', Math.round(peakProgram), memoryLimitMiB, 'MiB')}`);
    report(`  page process resident memory, peak: ${Math.round(peakPage)} MiB`);
    report(
      `  ${limitLine('time to quit after it', quitMs, quitLimitMs)}, exit code ${readFileSync(exitCodeFile, 'utf8').trim()}`,
    );
  }
  silent.close();
  dav.close();

  const relaunched = launchPlain(home, [], 60000);
  const [launch] = await waitFor('the launch', () => {
    const pids = programPids(home);
    return pids.length === 1 ? pids : false;
  });
  await waitFor('its main window', () => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(launch)], { encoding: 'utf8' }) !== '';
    } catch {
      return false;
    }
  });
  process.kill(launch, 'SIGTERM');
  report(`a launch after them: started, and ended with code ${await relaunched}`);
  await removeHome(home);
});
