import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// Real servers on 127.0.0.1 for the transport tests, each in a temp folder
// that is removed when it stops.

export interface RunningServer {
  /** Folder URL to hand to the driver, ending in "/". */
  base: string;
  /** Local folder that the server exposes as `base`. */
  folder: string;
  stop(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

function canConnect(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function waitForPort(port: number, child: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`server exited early (${child.exitCode}): ${log()}`);
    if (await canConnect(port)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`server did not listen on ${port}: ${log()}`);
}

function stopChild(child: ChildProcess): Promise<void> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/**
 * The running server once its port answers, serving `folder` at /dav/; a server
 * that fails to come up is stopped and its temp root removed.
 */
async function whenListening(
  port: number,
  child: ChildProcess,
  root: string,
  folder: string,
  log: () => string,
): Promise<RunningServer> {
  const cleanUp = async () => {
    await stopChild(child);
    rmSync(root, { recursive: true, force: true });
  };
  try {
    await waitForPort(port, child, log);
  } catch (error) {
    await cleanUp();
    throw error;
  }
  return { base: `http://127.0.0.1:${port}/dav/`, folder, stop: cleanUp };
}

function tempFolder(prefix: string): string {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  // apache's workers run as www-data when the tests run as root.
  chmodSync(dir, 0o755);
  return dir;
}

const runningAsRoot = process.getuid?.() === 0;

function giveToWorkers(dir: string): void {
  if (runningAsRoot) chownSync(dir, 33, 33);
}

/** Debian's apache2 with mod_dav, mod_dav_fs and Basic authentication. */
export async function startApache(user: string, pass: string): Promise<RunningServer> {
  const root = tempFolder('brisklist-apache-');
  const docroot = path.join(root, 'docroot');
  const folder = path.join(docroot, 'dav');
  const lockDir = path.join(root, 'lock');
  const runDir = path.join(root, 'run');
  for (const dir of [docroot, folder, lockDir, runDir]) {
    mkdirSync(dir, { recursive: true });
    giveToWorkers(dir);
  }
  const sha1 = createHash('sha1').update(pass).digest('base64');
  writeFileSync(path.join(root, 'htpasswd'), `${user}:{SHA}${sha1}\n`);
  chmodSync(path.join(root, 'htpasswd'), 0o644);

  const port = await freePort();
  const modules = '/usr/lib/apache2/modules';
  const conf = [
    `ServerRoot "${root}"`,
    `ServerName 127.0.0.1`,
    `Listen 127.0.0.1:${port}`,
    `PidFile "${runDir}/httpd.pid"`,
    `DefaultRuntimeDir "${runDir}"`,
    `ErrorLog "${root}/error.log"`,
    `LogLevel warn`,
    `LoadModule mpm_event_module ${modules}/mod_mpm_event.so`,
    `LoadModule authn_core_module ${modules}/mod_authn_core.so`,
    `LoadModule authn_file_module ${modules}/mod_authn_file.so`,
    `LoadModule authz_core_module ${modules}/mod_authz_core.so`,
    `LoadModule authz_user_module ${modules}/mod_authz_user.so`,
    `LoadModule auth_basic_module ${modules}/mod_auth_basic.so`,
    `LoadModule dav_module ${modules}/mod_dav.so`,
    `LoadModule dav_fs_module ${modules}/mod_dav_fs.so`,
    ...(runningAsRoot ? ['User www-data', 'Group www-data'] : []),
    `StartServers 1`,
    `DocumentRoot "${docroot}"`,
    `DavLockDB "${lockDir}/DavLock"`,
    `LimitRequestBody 0`,
    `<Directory "${docroot}">`,
    `  Dav On`,
    `  AuthType Basic`,
    `  AuthName "brisklist"`,
    `  AuthBasicProvider file`,
    `  AuthUserFile "${root}/htpasswd"`,
    `  Require valid-user`,
    `</Directory>`,
    '',
  ].join('\n');
  const confPath = path.join(root, 'httpd.conf');
  writeFileSync(confPath, conf);

  const child = spawn('apache2', ['-f', confPath, '-DFOREGROUND'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const log = () => {
    let errorLog = '';
    try {
      errorLog = readFileSync(path.join(root, 'error.log'), 'utf8');
    } catch {
      // not written yet
    }
    return stderr + errorLog;
  };
  return whenListening(port, child, root, folder, log);
}

/** rclone serving a local folder over WebDAV with Basic authentication. */
export async function startRclone(user: string, pass: string): Promise<RunningServer> {
  const root = tempFolder('brisklist-rclone-');
  const folder = path.join(root, 'dav');
  mkdirSync(folder);
  writeFileSync(path.join(root, 'rclone.conf'), '');
  const port = await freePort();
  const child = spawn(
    'rclone',
    [
      'serve',
      'webdav',
      root,
      '--addr',
      `127.0.0.1:${port}`,
      '--user',
      user,
      '--pass',
      pass,
      '--config',
      path.join(root, 'rclone.conf'),
    ],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let stderr = '';
  child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  return whenListening(port, child, root, folder, () => stderr);
}

export interface RecordedRequest {
  method: string;
  url: string;
  httpVersion: string;
  headers: http.IncomingHttpHeaders;
  rawHeaderNames: string[];
  body: Buffer;
  port: number;
}

export interface StubServer {
  port: number;
  origin: string;
  requests: RecordedRequest[];
  stop(): Promise<void>;
}

export type StubHandler = (request: RecordedRequest, response: http.ServerResponse) => void;

function recordAndHandle(port: () => number, requests: RecordedRequest[], handler: StubHandler) {
  return (req: http.IncomingMessage, res: http.ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const rawHeaderNames = req.rawHeaders.filter((_, i) => i % 2 === 0).map((name) => name.toLowerCase());
      const recorded: RecordedRequest = {
        method: req.method ?? '',
        url: req.url ?? '',
        httpVersion: req.httpVersion,
        headers: req.headers,
        rawHeaderNames,
        body: Buffer.concat(chunks),
        port: port(),
      };
      requests.push(recorded);
      handler(recorded, res);
    });
  };
}

async function listen(server: http.Server | https.Server): Promise<number> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('stub server has no port');
  return address.port;
}

function closer(server: http.Server | https.Server): () => Promise<void> {
  return () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
}

/** A loopback HTTP server that records every request and answers through `handler`. */
export async function startStub(handler: StubHandler): Promise<StubServer> {
  const requests: RecordedRequest[] = [];
  let port = 0;
  const server = http.createServer(recordAndHandle(() => port, requests, handler));
  port = await listen(server);
  return { port, origin: `http://127.0.0.1:${port}`, requests, stop: closer(server) };
}

export interface TlsStubServer extends StubServer {
  /** PEM of the server's self-signed certificate. */
  certificatePath: string;
}

/** The same over https, with a fresh self-signed certificate for 127.0.0.1. */
export async function startTlsStub(handler: StubHandler): Promise<TlsStubServer> {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'brisklist-tls-'));
  const keyPath = path.join(dir, 'key.pem');
  const certificatePath = path.join(dir, 'cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-days',
      '2',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-addext',
      'basicConstraints=critical,CA:TRUE',
      '-keyout',
      keyPath,
      '-out',
      certificatePath,
    ],
    { stdio: 'ignore' },
  );
  const requests: RecordedRequest[] = [];
  let port = 0;
  const server = https.createServer(
    { key: readFileSync(keyPath), cert: readFileSync(certificatePath) },
    recordAndHandle(() => port, requests, handler),
  );
  port = await listen(server);
  const stop = closer(server);
  return {
    port,
    origin: `https://127.0.0.1:${port}`,
    requests,
    certificatePath,
    async stop() {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface RawServer {
  port: number;
  origin: string;
  stop(): Promise<void>;
}

/**
 * A loopback TCP server that hands each connection to `onRequest` once the
 * request head has arrived, for answers no well-behaved HTTP server gives
 * (cut-off bodies, stalls).
 */
export async function startRawServer(onRequest: (socket: net.Socket, head: string) => void): Promise<RawServer> {
  const sockets = new Set<net.Socket>();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let head = '';
    let answered = false;
    socket.on('data', (chunk: Buffer) => {
      if (answered) return;
      head += chunk.toString('latin1');
      if (head.includes('\r\n\r\n')) {
        answered = true;
        onRequest(socket, head);
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('raw server has no port');
  return {
    port: address.port,
    origin: `http://127.0.0.1:${address.port}`,
    stop: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
