import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { check, download, upload } from './driver';
import { startStub, type StubServer } from './servers';

// What the three commands put on the wire, and how they judge the answer,
// seen from a recording server on loopback.

const BAD_NAME = '备份文件名不合法（须为不含路径的 .json 文件）';

let stub: StubServer;
beforeAll(async () => {
  // "/status/<code>/…" answers with that code and a phrase of the server's
  // own, which the commands must not repeat; everything else answers 207.
  stub = await startStub((request, response) => {
    const match = /^\/status\/(\d{3})(\/|$)/.exec(request.url);
    const code = match ? Number(match[1]) : 207;
    const phrase = 'Server Says So';
    if (code === 204 || code === 304) {
      response.writeHead(code, phrase).end();
    } else {
      response.writeHead(code, phrase, { 'Content-Type': 'text/plain' }).end(`body of ${code}`);
    }
  });
});
afterAll(async () => {
  await stub.stop();
});
beforeEach(() => {
  stub.requests.length = 0;
});

describe('request shape', () => {
  it('check sends one PROPFIND with Depth 0 to the folder without its trailing slash', async () => {
    const run = await check(`${stub.origin}/dav/`, '', '');
    expect([run.code, run.stderr]).toEqual([0, '']);
    expect(stub.requests).toHaveLength(1);
    const [request] = stub.requests;
    expect(request.method).toBe('PROPFIND');
    expect(request.url).toBe('/dav');
    expect(request.httpVersion).toBe('1.1');
    expect(request.headers.depth).toBe('0');
    // An empty user name and password still authenticate, as a lone colon.
    expect(request.headers.authorization).toBe('Basic Og==');
    expect(request.headers.accept).toBe('*/*');
    expect(request.rawHeaderNames).not.toContain('user-agent');
    expect(request.rawHeaderNames).not.toContain('content-type');
    expect(request.body.length).toBe(0);
  });

  it('upload sends the contents untouched with one slash before the name', async () => {
    const contents = '\uFEFF{"app":"brisklist","name":"收件箱"}';
    const run = await upload(`${stub.origin}/dav///`, '用户', '密码', 'brisklist-backup-latest.json', contents);
    expect([run.code, run.stderr]).toEqual([0, '']);
    const [request] = stub.requests;
    expect(request.method).toBe('PUT');
    expect(request.url).toBe('/dav/brisklist-backup-latest.json');
    expect(request.httpVersion).toBe('1.1');
    expect(request.headers.authorization).toBe('Basic 55So5oi3OuWvhueggQ==');
    expect(request.body.equals(Buffer.from(contents, 'utf8'))).toBe(true);
    expect(request.headers['content-length']).toBe(String(Buffer.byteLength(contents)));
    expect(request.rawHeaderNames).not.toContain('content-type');
    expect(request.rawHeaderNames).not.toContain('user-agent');
    expect(request.rawHeaderNames).not.toContain('expect');
  });

  it('download sends one GET, with the name kept as a single escaped path segment', async () => {
    const run = await download(`${stub.origin}/dav`, 'u', 'p', 'x?y#z%41 素.json');
    expect(run.code).toBe(0);
    const [request] = stub.requests;
    expect(request.method).toBe('GET');
    expect(request.url).toBe('/dav/x%3Fy%23z%2541%20%E7%B4%A0.json');
    expect(request.headers.authorization).toBe(`Basic ${Buffer.from('u:p').toString('base64')}`);
    expect(request.rawHeaderNames).not.toContain('user-agent');
  });

  it('a base naming a bare host puts the file at the server root', async () => {
    expect((await upload(stub.origin, 'u', 'p', 'a.json', '{}')).code).toBe(0);
    expect(stub.requests[0].url).toBe('/a.json');
  });

  it('refuses a bad file name before any request is sent', async () => {
    const names = ['', 'a.txt', 'a.json.bak', 'x/a.json', 'x\\a.json', 'a..json', '../a.json'];
    for (const name of names) {
      for (const run of [
        await upload(`${stub.origin}/dav/`, 'u', 'p', name, '{}'),
        await download(`${stub.origin}/dav/`, 'u', 'p', name),
      ]) {
        expect({ name, code: run.code, stderr: run.stderr }).toEqual({ name, code: 1, stderr: BAD_NAME });
      }
    }
    expect(stub.requests).toHaveLength(0);
    expect((await upload(`${stub.origin}/dav/`, 'u', 'p', 'A.JSON', '{}')).code).toBe(0);
    expect(stub.requests.map((r) => r.url)).toEqual(['/dav/A.JSON']);
  });
});

describe('status judgement', () => {
  const cases: Array<{ command: 'check' | 'upload' | 'download'; code: number; error: string }> = [
    { command: 'check', code: 200, error: '' },
    { command: 'check', code: 207, error: '' },
    { command: 'check', code: 204, error: '连接异常：HTTP 204' },
    { command: 'check', code: 403, error: '连接异常：HTTP 403' },
    { command: 'check', code: 500, error: '连接异常：HTTP 500' },
    { command: 'check', code: 503, error: '连接异常：HTTP 503' },
    { command: 'check', code: 599, error: '连接异常：HTTP 599' },
    { command: 'check', code: 401, error: '认证失败（401）：检查账号与授权码' },
    { command: 'check', code: 404, error: '目录不存在（404）：检查服务器地址' },
    { command: 'upload', code: 200, error: '' },
    { command: 'upload', code: 201, error: '' },
    { command: 'upload', code: 204, error: '' },
    { command: 'upload', code: 405, error: '上传失败：HTTP 405 Method Not Allowed（检查地址/账号/授权码）' },
    { command: 'upload', code: 413, error: '上传失败：HTTP 413 Payload Too Large（检查地址/账号/授权码）' },
    { command: 'upload', code: 423, error: '上传失败：HTTP 423 Locked（检查地址/账号/授权码）' },
    { command: 'upload', code: 507, error: '上传失败：HTTP 507 Insufficient Storage（检查地址/账号/授权码）' },
    { command: 'upload', code: 599, error: '上传失败：HTTP 599 <unknown status code>（检查地址/账号/授权码）' },
    { command: 'download', code: 404, error: '下载失败：HTTP 404 Not Found（文件不存在或凭据错误）' },
    { command: 'download', code: 403, error: '下载失败：HTTP 403 Forbidden（文件不存在或凭据错误）' },
    { command: 'download', code: 503, error: '下载失败：HTTP 503 Service Unavailable（文件不存在或凭据错误）' },
    { command: 'download', code: 599, error: '下载失败：HTTP 599 <unknown status code>（文件不存在或凭据错误）' },
  ];

  it.each(cases)('$command answered $code', async ({ command, code, error }) => {
    const base = `${stub.origin}/status/${code}/`;
    const run =
      command === 'check'
        ? await check(base, 'u', 'p')
        : command === 'upload'
          ? await upload(base, 'u', 'p', 'a.json', '{}')
          : await download(base, 'u', 'p', 'a.json');
    expect([run.code, run.stderr]).toEqual([error ? 1 : 0, error]);
    expect(run.stdout.length).toBe(0);
  });
});
