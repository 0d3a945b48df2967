import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import {
  loadWebdavPassword,
  readWebdavAccount,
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

/** The account as the settings end up showing it once the Secret Service answered. */
async function loadWebdavAccount() {
  const { url, user } = readWebdavAccount();
  const { pass, keeping } = await loadWebdavPassword();
  return { config: { url, user, pass }, keeping };
}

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

  it('moves an old record’s password into the keyring and then out of local storage', async () => {
    storage.set(webdavConfigKey, JSON.stringify({ url: 'u', user: 'n', pass: 'old' }));
    // Shown at once, before the keyring answers.
    expect(readWebdavAccount()).toEqual({ url: 'u', user: 'n', pass: 'old' });
    let storedWhileWriting: unknown;
    bridge.on('webdav_password_store', (args) => {
      storedWhileWriting = record();
      keyring.value = String(args.password);
      return null;
    });
    expect(await loadWebdavPassword()).toEqual({ pass: 'old', keeping: 'keyring' });
    expect(storedWhileWriting).toEqual({ url: 'u', user: 'n', pass: 'old' });
    expect(keyring.value).toBe('old');
    expect(record()).toEqual({ url: 'u', user: 'n' });
  });

  it('without a Secret Service keeps an old record’s password where it is, and a typed one for this run only', async () => {
    keyring.up = false;
    storage.set(webdavConfigKey, JSON.stringify({ url: 'u', user: 'n', pass: 'old' }));
    expect(await loadWebdavAccount()).toEqual({ config: { url: 'u', user: 'n', pass: 'old' }, keeping: 'memory' });
    // Editing the address keeps it too: it is the only copy that outlives this run.
    saveWebdavRecord({ url: 'u2', user: 'n' });
    expect(record()).toEqual({ url: 'u2', user: 'n', pass: 'old' });
    expect(await saveWebdavPassword('typed')).toBe('memory');
    expect(storage.get(webdavConfigKey)).not.toContain('typed');
    // Reopening the settings in the same run still has it.
    expect(await loadWebdavAccount()).toEqual({ config: { url: 'u2', user: 'n', pass: 'typed' }, keeping: 'memory' });

    // At the next start the old password is offered again and moved once a keyring answers.
    resetWebdavPasswordMemory();
    keyring.up = true;
    expect(await loadWebdavAccount()).toEqual({ config: { url: 'u2', user: 'n', pass: 'old' }, keeping: 'keyring' });
    expect(record()).toEqual({ url: 'u2', user: 'n' });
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
