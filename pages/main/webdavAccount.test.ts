import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import {
  loadWebdavAccount,
  resetWebdavPasswordMemory,
  saveWebdavPassword,
  saveWebdavRecord,
  webdavConfigKey,
} from './webdavAccount';

let bridge: FakeBridge;
let storage: Map<string, string>;
let keyring: { value: string | null; up: boolean };

beforeEach(() => {
  storage = new Map();
  (globalThis as { localStorage?: unknown }).localStorage = {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
  };
  bridge = installFakeBridge();
  keyring = { value: null, up: true };
  const down = () => {
    if (!keyring.up) throw new Error('系统密钥环不可用：The name is not activatable');
  };
  bridge.on('webdav_password_load', () => {
    down();
    return keyring.value;
  });
  bridge.on('webdav_password_store', (args) => {
    down();
    keyring.value = args.password === '' ? null : String(args.password);
    return null;
  });
  resetWebdavPasswordMemory();
});
afterEach(() => {
  bridge.uninstall();
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

const record = () => JSON.parse(storage.get(webdavConfigKey) ?? 'null') as unknown;

describe('the WebDAV account', () => {
  it('keeps address and name in local storage and the password only in the keyring', async () => {
    saveWebdavRecord({ url: 'https://dav.example.com/dav', user: 'me' });
    await saveWebdavPassword('s3cret');
    expect(record()).toEqual({ url: 'https://dav.example.com/dav', user: 'me' });
    expect(keyring.value).toBe('s3cret');
    expect(await loadWebdavAccount()).toEqual({
      config: { url: 'https://dav.example.com/dav', user: 'me', pass: 's3cret' },
      keeping: 'keyring',
    });
  });

  it('moves an old record’s password into the keyring and out of local storage', async () => {
    storage.set(webdavConfigKey, JSON.stringify({ url: 'u', user: 'n', pass: 'old' }));
    const loaded = await loadWebdavAccount();
    expect(loaded).toEqual({ config: { url: 'u', user: 'n', pass: 'old' }, keeping: 'keyring' });
    expect(keyring.value).toBe('old');
    expect(storage.get(webdavConfigKey)).not.toContain('old');
  });

  it('without a Secret Service keeps the password for this run only, never in local storage', async () => {
    keyring.up = false;
    storage.set(webdavConfigKey, JSON.stringify({ url: 'u', user: 'n', pass: 'old' }));
    expect(await loadWebdavAccount()).toEqual({ config: { url: 'u', user: 'n', pass: 'old' }, keeping: 'memory' });
    expect(storage.get(webdavConfigKey)).not.toContain('old');
    expect(await saveWebdavPassword('typed')).toBe('memory');
    // Reopening the settings in the same run still has it.
    expect(await loadWebdavAccount()).toEqual({ config: { url: 'u', user: 'n', pass: 'typed' }, keeping: 'memory' });
  });

  it('writes typed passwords in order, ending with the newest', async () => {
    const seen: string[] = [];
    bridge.on('webdav_password_store', async (args) => {
      seen.push(String(args.password));
      await new Promise((r) => setTimeout(r, 5));
      keyring.value = String(args.password);
      return null;
    });
    const writes = ['a', 'ab', 'abc', 'abcd'].map((p) => saveWebdavPassword(p));
    await Promise.all(writes);
    expect(seen[0]).toBe('a');
    expect(seen.at(-1)).toBe('abcd');
    expect(keyring.value).toBe('abcd');
  });

  it.each([
    ['nothing stored', null],
    ['unreadable JSON', '{oops'],
    ['not an object', '"text"'],
  ])('starts empty with %s', async (_, stored) => {
    if (stored !== null) storage.set(webdavConfigKey, stored);
    expect((await loadWebdavAccount()).config).toEqual({ url: '', user: '', pass: '' });
  });
});
