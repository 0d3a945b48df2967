import net from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { check, download, runDriverMeasured, upload, type DriverRun } from './driver';
import { freePort, startRawServer, startStub, startTlsStub, type RawServer, type StubServer } from './servers';

// Redirects, broken answers, time-outs, decoding and TLS, each from a server
// on loopback that misbehaves in one particular way.

const SHORT_TIMEOUT = { BRISKLIST_WEBDAV_TOTAL_TIMEOUT_MS: '2000' };

const outcome = (run: DriverRun) => [run.code, run.stderr];

describe('redirects', () => {
  let hub: StubServer;
  let other: StubServer;
  beforeAll(async () => {
    other = await startStub((_request, response) => response.writeHead(207).end());
    hub = await startStub((request, response) => {
      // "/chain/<total>/<n>/rest" redirects until n reaches total.
      const chain = /^\/chain\/(\d+)\/(\d+)(\/.*)$/.exec(request.url);
      if (chain) {
        const [total, n, rest] = [Number(chain[1]), Number(chain[2]), chain[3]];
        if (n < total) {
          response.writeHead(302, { Location: `/chain/${total}/${n + 1}${rest}` }).end();
        } else {
          response.writeHead(request.method === 'PUT' ? 201 : 207).end();
        }
        return;
      }
      // "/code/<status>/…" redirects once to "/landed/…".
      const once = /^\/code\/(\d{3})(\/.*)$/.exec(request.url);
      if (once) {
        response.writeHead(Number(once[1]), { Location: `/landed${once[2]}` }).end();
        return;
      }
      // "/ftp/<n>" redirects n more times, then to an ftp address.
      const ftp = /^\/ftp\/(\d+)/.exec(request.url);
      if (ftp) {
        const n = Number(ftp[1]);
        const next = n > 0 ? `/ftp/${n - 1}` : `ftp://mallory:secret@127.0.0.1:${other.port}/dav`;
        response.writeHead(302, { Location: next }).end();
        return;
      }
      if (request.url.startsWith('/elsewhere')) {
        response.writeHead(307, { Location: `${other.origin}/dav` }).end();
        return;
      }
      // "/cross/<status>/…" redirects once to the same path on the other server.
      const cross = /^\/cross\/(\d{3})(\/.*)$/.exec(request.url);
      if (cross) {
        response.writeHead(Number(cross[1]), { Location: `${other.origin}/landed${cross[2]}` }).end();
        return;
      }
      response.writeHead(request.method === 'PUT' ? 201 : 207).end();
    });
  });
  afterAll(async () => {
    await hub.stop();
    await other.stop();
  });

  it('follows ten redirects and gives up on the eleventh', async () => {
    expect(outcome(await check(`${hub.origin}/chain/10/0/dav`, 'u', 'p'))).toEqual([0, '']);
    expect(outcome(await check(`${hub.origin}/chain/11/0/dav/`, 'u', 'p'))).toEqual([
      1,
      `无法连接：error following redirect for url (${hub.origin}/chain/11/10/dav)`,
    ]);
    expect(outcome(await upload(`${hub.origin}/chain/11/0/dav`, 'u', 'p', 'a.json', '{}'))).toEqual([
      1,
      `网络错误：error following redirect for url (${hub.origin}/chain/11/10/dav/a.json)`,
    ]);
    expect(outcome(await download(`${hub.origin}/chain/12/0/dav`, 'u', 'p', 'a.json'))).toEqual([
      1,
      `网络错误：error following redirect for url (${hub.origin}/chain/12/10/dav/a.json)`,
    ]);
  });

  // Only 303 turns a request into a GET; 301 and 302 keep the method and the
  // body, so a redirected upload cannot silently become a download.
  const methods: Array<{ code: number; command: 'check' | 'upload'; method: string; body: string }> = [
    { code: 301, command: 'check', method: 'PROPFIND', body: '' },
    { code: 302, command: 'upload', method: 'PUT', body: '{"x":1}' },
    { code: 303, command: 'upload', method: 'GET', body: '' },
    { code: 307, command: 'upload', method: 'PUT', body: '{"x":1}' },
    { code: 308, command: 'check', method: 'PROPFIND', body: '' },
  ];
  it.each(methods)("$code keeps the origin's credentials and sends $method next", async ({ code, command, method, body }) => {
    hub.requests.length = 0;
    const base = `${hub.origin}/code/${code}/dav`;
    const run = command === 'check' ? await check(base, 'u', 'p') : await upload(base, 'u', 'p', 'a.json', '{"x":1}');
    expect(outcome(run)).toEqual([0, '']);
    expect(hub.requests).toHaveLength(2);
    const landed = hub.requests[1];
    expect(landed.url).toBe(command === 'check' ? '/landed/dav' : '/landed/dav/a.json');
    expect(landed.method).toBe(method);
    expect(landed.body.toString()).toBe(body);
    expect(landed.headers.authorization).toBe(`Basic ${Buffer.from('u:p').toString('base64')}`);
  });

  it('never carries the credentials to another host or port', async () => {
    other.requests.length = 0;
    expect(outcome(await check(`${hub.origin}/elsewhere/`, 'u', 'secret'))).toEqual([0, '']);
    expect(other.requests).toHaveLength(1);
    expect(other.requests[0].method).toBe('PROPFIND');
    expect(other.requests[0].headers.authorization).toBeUndefined();
  });

  // An upload goes only where the user pointed it: sent on to another host, the
  // whole backup would land on a server nobody chose. The redirect is the answer.
  const crossUploads: Array<{ code: number; phrase: string }> = [
    { code: 301, phrase: 'Moved Permanently' },
    { code: 302, phrase: 'Found' },
    { code: 307, phrase: 'Temporary Redirect' },
    { code: 308, phrase: 'Permanent Redirect' },
  ];
  it.each(crossUploads)('stops an upload redirected with $code to another origin and reports it', async ({ code, phrase }) => {
    hub.requests.length = 0;
    other.requests.length = 0;
    expect(outcome(await upload(`${hub.origin}/cross/${code}/dav`, 'u', 'p', 'a.json', '{"secret":1}'))).toEqual([
      1,
      `上传失败：HTTP ${code} ${phrase}（检查地址/账号/授权码）`,
    ]);
    expect(hub.requests.map((r) => `${r.method} ${r.url}`)).toEqual([`PUT /cross/${code}/dav/a.json`]);
    expect(other.requests).toHaveLength(0);
  });

  it('follows a 303 from an upload to another origin only as a bare GET', async () => {
    other.requests.length = 0;
    expect(outcome(await upload(`${hub.origin}/cross/303/dav`, 'u', 'p', 'a.json', '{"secret":1}'))).toEqual([0, '']);
    expect(other.requests.map((r) => [r.method, r.body.length, r.headers.authorization])).toEqual([['GET', 0, undefined]]);
  });

  it('calls a redirect to another scheme a builder error naming that address', async () => {
    expect(outcome(await check(`${hub.origin}/ftp/9`, 'u', 'p'))).toEqual([
      1,
      `无法连接：builder error for url (ftp://127.0.0.1:${other.port}/dav)`,
    ]);
    // Past the limit, the limit is what counts.
    expect(outcome(await check(`${hub.origin}/ftp/10`, 'u', 'p'))).toEqual([
      1,
      `无法连接：error following redirect for url (${hub.origin}/ftp/0)`,
    ]);
  });
});

describe('no final response', () => {
  it('names the request URL when nothing listens, without the credentials typed into it', async () => {
    const port = await freePort();
    const origin = `http://127.0.0.1:${port}`;
    const withCredentials = `http://mallory:secret@127.0.0.1:${port}/dav/`;
    const runs = [
      await check(withCredentials, 'u', 'p'),
      await upload(withCredentials, 'u', 'p', 'a.json', '{}'),
      await download(withCredentials, 'u', 'p', 'a.json'),
    ];
    expect(runs.map(outcome)).toEqual([
      [1, `无法连接：error sending request for url (${origin}/dav)`],
      [1, `网络错误：error sending request for url (${origin}/dav/a.json)`],
      [1, `网络错误：error sending request for url (${origin}/dav/a.json)`],
    ]);
  });

  it('calls an address it cannot use a builder error', async () => {
    const port = await freePort();
    const cases: Array<[DriverRun, string]> = [
      [await check(`127.0.0.1:${port}/dav`, 'u', 'p'), '无法连接：builder error'],
      [await upload(`127.0.0.1:${port}/dav`, 'u', 'p', 'a.json', '{}'), '网络错误：builder error'],
      [await download(`127.0.0.1:${port}/dav`, 'u', 'p', 'a.json'), '网络错误：builder error'],
      [await check('', 'u', 'p'), '无法连接：builder error'],
      [
        await check(`ftp://u:secret@127.0.0.1:${port}/dav/`, 'u', 'p'),
        `无法连接：builder error for url (ftp://127.0.0.1:${port}/dav)`,
      ],
    ];
    for (const [run, text] of cases) expect(outcome(run)).toEqual([1, text]);
  });

  it('gives up on a server that never answers when the total time-out runs out', async () => {
    const silent = await startRawServer(() => {});
    try {
      const started = Date.now();
      const run = await check(`${silent.origin}/dav`, 'u', 'p', { env: SHORT_TIMEOUT });
      expect(outcome(run)).toEqual([1, `无法连接：error sending request for url (${silent.origin}/dav)`]);
      expect(Date.now() - started).toBeLessThan(10000);
    } finally {
      await silent.stop();
    }
  });

  it('counts a TLS handshake that never ends against the connect time-out', async () => {
    // The raw server never answers the client's hello, so the connection is
    // never established; only the connect time-out is shortened here.
    const silent = await startRawServer(() => {});
    const origin = `https://127.0.0.1:${silent.port}`;
    try {
      const started = Date.now();
      const run = await upload(`${origin}/dav/`, 'u', 'p', 'a.json', '{}', {
        env: { BRISKLIST_WEBDAV_CONNECT_TIMEOUT_MS: '500' },
      });
      expect(outcome(run)).toEqual([1, `网络错误：error sending request for url (${origin}/dav/a.json)`]);
      expect(Date.now() - started).toBeLessThan(10000);
    } finally {
      await silent.stop();
    }
  });
});

describe('response bodies', () => {
  let raw: RawServer;
  beforeAll(async () => {
    raw = await startRawServer((socket, head) => {
      const path = head.split(' ')[1] ?? '';
      const headers = (status: string, extra = '') => `HTTP/1.1 ${status}\r\n${extra}`;
      if (path.startsWith('/cut/')) {
        // Promises 100 bytes, sends 10, hangs up.
        socket.end(headers('200 OK', 'Content-Length: 100\r\n\r\n') + '0123456789');
      } else if (path.startsWith('/stall')) {
        // Headers and a first piece, then nothing more.
        const status = path.startsWith('/stall/500/')
          ? '500 Internal Server Error'
          : path.includes('/up/')
            ? '201 Created'
            : '207 Multi-Status';
        socket.write(headers(status, 'Content-Length: 1000\r\n\r\n') + '{"partial":');
      } else {
        socket.end(headers('404 Not Found', 'Content-Length: 0\r\n\r\n'));
      }
    });
  });
  afterAll(async () => {
    await raw.stop();
  });

  it('reports a body cut off half-way', async () => {
    expect(outcome(await download(`${raw.origin}/cut/`, 'u', 'p', 'a.json'))).toEqual([
      1,
      `读取响应失败：request or response body error for url (${raw.origin}/cut/a.json)`,
    ]);
  });

  it('runs the total time-out through the body of a download only', async () => {
    expect(outcome(await download(`${raw.origin}/stall/`, 'u', 'p', 'a.json', { env: SHORT_TIMEOUT }))).toEqual([
      1,
      `读取响应失败：request or response body error for url (${raw.origin}/stall/a.json)`,
    ]);
    // The other commands and a failed download judge the status alone.
    expect(outcome(await check(`${raw.origin}/stall/`, 'u', 'p', { env: SHORT_TIMEOUT }))).toEqual([0, '']);
    expect(outcome(await upload(`${raw.origin}/stall/up/`, 'u', 'p', 'a.json', '{}', { env: SHORT_TIMEOUT }))).toEqual([0, '']);
    expect(outcome(await download(`${raw.origin}/stall/500/`, 'u', 'p', 'a.json', { env: SHORT_TIMEOUT }))).toEqual([
      1,
      '下载失败：HTTP 500 Internal Server Error（文件不存在或凭据错误）',
    ]);
  });

  it('decodes the body as UTF-8 whatever the server claims, replacing invalid bytes', async () => {
    const bodies: Array<{ name: string; sent: Buffer; text: string }> = [
      { name: 'invalid bytes', sent: Buffer.from([0x6f, 0x6b, 0xff, 0x7b, 0xe4, 0xb8]), text: 'ok\uFFFD{\uFFFD' },
      { name: 'byte-order mark kept', sent: Buffer.from('\uFEFF{"a":"素"}', 'utf8'), text: '\uFEFF{"a":"素"}' },
      { name: 'latin-1 charset ignored', sent: Buffer.from([0x63, 0x61, 0x66, 0xe9]), text: 'caf\uFFFD' },
      { name: 'empty', sent: Buffer.alloc(0), text: '' },
    ];
    const server = await startStub((request, response) => {
      const body = bodies[Number(request.url.split('/')[1])].sent;
      response.writeHead(200, { 'Content-Type': 'application/json; charset=iso-8859-1' }).end(body);
    });
    try {
      for (const [i, { name, text }] of bodies.entries()) {
        const run = await download(`${server.origin}/${i}/`, 'u', 'p', 'a.json');
        expect({ name, code: run.code, text: run.stdout.toString('utf8') }).toEqual({ name, code: 0, text });
      }
    } finally {
      await server.stop();
    }
  });
});

describe('download size', () => {
  const MiB = 1024 * 1024;
  const BODY_BYTES = 300 * MiB;
  const CAP_BYTES = 256 * MiB;
  let raw: RawServer;
  beforeAll(async () => {
    // 300 MiB of "a", made one piece at a time as the socket takes it: chunked
    // (no length known ahead) or with its length announced.
    const piece = Buffer.alloc(MiB, 'a');
    raw = await startRawServer((socket, head) => {
      const chunked = (head.split(' ')[1] ?? '').startsWith('/chunked/');
      socket.write(
        chunked
          ? 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
          : `HTTP/1.1 200 OK\r\nContent-Length: ${BODY_BYTES}\r\n\r\n`,
      );
      let sent = 0;
      const pump = () => {
        while (sent < BODY_BYTES && !socket.destroyed) {
          sent += piece.length;
          // Every part goes into the socket's buffer; false only asks to wait for a drain.
          const framed = chunked ? [`${piece.length.toString(16)}\r\n`, piece, '\r\n'] : [piece];
          const more = framed.map((part) => socket.write(part)).every(Boolean);
          if (!more) {
            socket.once('drain', pump);
            return;
          }
        }
        if (!socket.destroyed) socket.end(chunked ? '0\r\n\r\n' : '');
      };
      pump();
    });
  });
  afterAll(async () => {
    await raw.stop();
  });

  it.each(['chunked', 'announced'])(
    'refuses a body past 256 MiB (%s) without holding it',
    async (form) => {
      const run = await runDriverMeasured(['download', `${raw.origin}/${form}/`, 'u', 'p', 'a.json']);
      expect(outcome(run)).toEqual([
        1,
        `读取响应失败：response body larger than ${CAP_BYTES} bytes for url (${raw.origin}/${form}/a.json)`,
      ]);
      expect(run.stdout.length).toBe(0);
      // At most the cap's worth of body in memory (the driver itself takes about
      // 13 MiB besides), never the whole of it.
      expect(run.peakMemoryBytes).toBeGreaterThan(0);
      expect(run.peakMemoryBytes).toBeLessThan(CAP_BYTES + 32 * MiB);
    },
    120000,
  );
});

describe('https', () => {
  let tls: Awaited<ReturnType<typeof startTlsStub>>;
  let plain: StubServer;
  beforeAll(async () => {
    plain = await startStub((_request, response) => response.writeHead(207).end());
    tls = await startTlsStub((request, response) => {
      if (request.url.startsWith('/downgrade')) {
        response.writeHead(302, { Location: `${plain.origin}/dav` }).end();
      } else if (request.url.startsWith('/locked')) {
        response.writeHead(401).end();
      } else {
        response.writeHead(207).end();
      }
    });
  });
  afterAll(async () => {
    await tls.stop();
    await plain.stop();
  });

  it('refuses a certificate outside the built-in roots, whatever the system store says', async () => {
    expect(outcome(await check(`${tls.origin}/dav/`, 'u', 'p'))).toEqual([
      1,
      `无法连接：error sending request for url (${tls.origin}/dav)`,
    ]);
    // The usual variables that point a TLS library at another store change nothing.
    const systemStore = { env: { SSL_CERT_FILE: tls.certificatePath, CURL_CA_BUNDLE: tls.certificatePath } };
    expect(outcome(await upload(`${tls.origin}/dav/`, 'u', 'p', 'a.json', '{}', systemStore))).toEqual([
      1,
      `网络错误：error sending request for url (${tls.origin}/dav/a.json)`,
    ]);
    expect(outcome(await download(`${tls.origin}/dav/`, 'u', 'p', 'a.json'))).toEqual([
      1,
      `网络错误：error sending request for url (${tls.origin}/dav/a.json)`,
    ]);
    expect(tls.requests).toHaveLength(0);
  });

  it('talks to the same server once its certificate is trusted, but never follows it down to http', async () => {
    const trusted = { env: { BRISKLIST_WEBDAV_TRUSTED_ROOTS: tls.certificatePath } };
    expect(outcome(await check(`${tls.origin}/dav/`, 'u', 'p', trusted))).toEqual([0, '']);
    expect(outcome(await check(`${tls.origin}/downgrade/`, 'u', 'p', trusted))).toEqual([
      1,
      `无法连接：error following redirect for url (${tls.origin}/downgrade)`,
    ]);
    expect(plain.requests).toHaveLength(0);
  });

  it("judges the server's answer, not the proxy's consent to open a tunnel to it", async () => {
    const tunnels: string[] = [];
    const proxy = await startRawServer((socket, head) => {
      const target = /^CONNECT (\S+):(\d+) /.exec(head);
      if (!target) {
        socket.end('HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n');
        return;
      }
      tunnels.push(`${target[1]}:${target[2]}`);
      const upstream = net.connect(Number(target[2]), target[1], () => {
        socket.write('HTTP/1.1 200 Connection established\r\n\r\n');
        socket.pipe(upstream).pipe(socket);
      });
      upstream.on('error', () => socket.destroy());
    });
    try {
      tls.requests.length = 0;
      const env = { BRISKLIST_WEBDAV_TRUSTED_ROOTS: tls.certificatePath, https_proxy: proxy.origin, HTTPS_PROXY: proxy.origin };
      const runs = [
        await check(`${tls.origin}/locked/`, 'u', 'p', { env }),
        await upload(`${tls.origin}/locked/`, 'u', 'p', 'a.json', '{}', { env }),
        await check(`${tls.origin}/dav/`, 'u', 'p', { env }),
      ];
      expect(runs.map(outcome)).toEqual([
        [1, '认证失败（401）：检查账号与授权码'],
        [1, '上传失败：HTTP 401 Unauthorized（检查地址/账号/授权码）'],
        [0, ''],
      ]);
      expect(tunnels).toHaveLength(3);
      expect(tls.requests.map((r) => `${r.method} ${r.url}`)).toEqual([
        'PROPFIND /locked',
        'PUT /locked/a.json',
        'PROPFIND /dav',
      ]);
    } finally {
      await proxy.stop();
    }
  });
});
