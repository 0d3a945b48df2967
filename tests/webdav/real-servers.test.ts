import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { check, download, upload } from './driver';
import { startApache, startRclone, type RunningServer } from './servers';

const USER = 'alice';
const PASS = 'app-pass-素笺';

// Each real server, with the status it gives a PUT into a folder that does
// not exist.
const servers: Array<{ name: string; start: typeof startApache; putIntoMissingFolder: string }> = [
  { name: 'apache2 mod_dav', start: startApache, putIntoMissingFolder: '409 Conflict' },
  { name: 'rclone serve webdav', start: startRclone, putIntoMissingFolder: '404 Not Found' },
];

describe.each(servers)('against $name', ({ start, putIntoMissingFolder }) => {
  let server: RunningServer;
  beforeAll(async () => {
    server = await start(USER, PASS);
  });
  afterAll(async () => {
    await server?.stop();
  });

  it('checks the folder with good credentials, with or without the trailing slash', async () => {
    for (const base of [server.base, server.base.replace(/\/+$/, ''), `${server.base}//`]) {
      const run = await check(base, USER, PASS);
      expect({ base, code: run.code, stderr: run.stderr }).toEqual({ base, code: 0, stderr: '' });
    }
  });

  it('stores a text and gives the very same text back', async () => {
    const bigLine = '{"title":"任务 ✓ task"}\n';
    const texts = [
      '{"app":"brisklist","version":1,"data":{"lists":[{"name":"收件箱"}]}}',
      '\uFEFF{"bom":true}',
      '',
      bigLine.repeat(Math.ceil((5 * 1024 * 1024) / Buffer.byteLength(bigLine))),
    ];
    for (const [i, text] of texts.entries()) {
      const file = `brisklist-backup-latest-${i}.json`;
      const put = await upload(server.base, USER, PASS, file, text);
      expect(put.stderr).toBe('');
      expect(put.code).toBe(0);
      // What landed on the server's disk is exactly the bytes sent.
      expect(readFileSync(path.join(server.folder, file)).equals(Buffer.from(text, 'utf8'))).toBe(true);

      const got = await download(server.base, USER, PASS, file);
      expect(got.code).toBe(0);
      expect(got.stdout.toString('utf8') === text).toBe(true);
    }
  });

  it('overwrites an existing file and keeps an upper-case ending', async () => {
    expect((await upload(server.base, USER, PASS, 'Backup.JSON', 'first')).code).toBe(0);
    expect((await upload(server.base, USER, PASS, 'Backup.JSON', 'second')).code).toBe(0);
    expect((await download(server.base, USER, PASS, 'Backup.JSON')).stdout.toString()).toBe('second');
  });

  it('answers a wrong password with the 401 texts of each command', async () => {
    const results = [
      await check(server.base, USER, 'wrong'),
      await upload(server.base, USER, 'wrong', 'a.json', '{}'),
      await download(server.base, USER, 'wrong', 'brisklist-backup-latest-0.json'),
      await check(server.base, '', ''),
      // Refused while the body is still on its way.
      await upload(server.base, USER, 'wrong', 'big.json', 'x'.repeat(5 * 1024 * 1024)),
    ];
    expect(results.map((r) => [r.code, r.stderr])).toEqual([
      [1, '认证失败（401）：检查账号与授权码'],
      [1, '上传失败：HTTP 401 Unauthorized（检查地址/账号/授权码）'],
      [1, '下载失败：HTTP 401 Unauthorized（文件不存在或凭据错误）'],
      [1, '认证失败（401）：检查账号与授权码'],
      [1, '上传失败：HTTP 401 Unauthorized（检查地址/账号/授权码）'],
    ]);
    expect(existsSync(path.join(server.folder, 'a.json'))).toBe(false);
    expect(existsSync(path.join(server.folder, 'big.json'))).toBe(false);
  });

  it('reports a missing folder and a missing file', async () => {
    const missing = `${server.base}no-such-folder/`;
    const checked = await check(missing, USER, PASS);
    expect([checked.code, checked.stderr]).toEqual([1, '目录不存在（404）：检查服务器地址']);

    const fetched = await download(server.base, USER, PASS, 'never-uploaded.json');
    expect([fetched.code, fetched.stderr]).toEqual([1, '下载失败：HTTP 404 Not Found（文件不存在或凭据错误）']);

    const put = await upload(missing, USER, PASS, 'a.json', '{}');
    expect([put.code, put.stderr]).toEqual([1, `上传失败：HTTP ${putIntoMissingFolder}（检查地址/账号/授权码）`]);
  });

  it('keeps a name with URL characters as one file inside the folder', async () => {
    const name = 'a b?c#d%41 素.json';
    expect((await upload(server.base, USER, PASS, name, 'odd name')).code).toBe(0);
    expect(readFileSync(path.join(server.folder, name), 'utf8')).toBe('odd name');
    expect((await download(server.base, USER, PASS, name)).stdout.toString()).toBe('odd name');
  });
});
