// The WebDAV account of the settings. Address and account name stay in local
// storage ("brisklist-webdav-config"); the password goes to the desktop's Secret
// Service through the native commands `webdav_password_load` and
// `webdav_password_store`, never into local storage. A record written by an
// older version still holds `pass`: it is moved into the Secret Service the next
// time the settings open, and leaves the record only once the Secret Service
// holds a password. Without a Secret Service a typed password lives in this
// page's memory for the rest of the run, and the settings say so.
import { invoke } from '../shell/core';
import { readSetting, writeSetting } from '../store/storage';

export const webdavConfigKey = 'brisklist-webdav-config';
export const webdavBackupFile = 'brisklist-backup-latest.json';

export interface WebdavConfig {
  url: string;
  user: string;
  pass: string;
}

/** Where the password is kept: the Secret Service, or only this run's memory. */
export type PasswordKeeping = 'keyring' | 'memory';

interface StoredRecord {
  url: string;
  user: string;
  /** Only in records of older versions. */
  pass?: string;
}

// Kept for the rest of the run when no Secret Service answers (or while a write to it is pending).
let memoryPassword: string | null = null;

let latest: string | null = null;
let writing: Promise<PasswordKeeping> | null = null;

function readRecord(): StoredRecord | null {
  const text = readSetting(webdavConfigKey);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const r = value as Record<string, unknown>;
    const str = (v: unknown) => (typeof v === 'string' ? v : '');
    return { url: str(r.url), user: str(r.user), ...(typeof r.pass === 'string' ? { pass: r.pass } : {}) };
  } catch {
    return null;
  }
}

function writeRecord(record: StoredRecord): void {
  writeSetting(webdavConfigKey, JSON.stringify(record));
}

/**
 * The account as stored, for the fields to show the moment the settings open:
 * the password is this run's copy or an old record's, else empty until the
 * Secret Service answers (`loadWebdavPassword`).
 */
export function readWebdavAccount(): WebdavConfig {
  const record = readRecord();
  return { url: record?.url ?? '', user: record?.user ?? '', pass: memoryPassword ?? record?.pass ?? '' };
}

/**
 * Writes address and account name. An old record's password stays beside them
 * until the Secret Service holds a password: it is the only lasting copy.
 */
export function saveWebdavRecord(config: Pick<WebdavConfig, 'url' | 'user'>): void {
  const legacy = readRecord()?.pass;
  writeRecord({ url: config.url, user: config.user, ...(legacy !== undefined ? { pass: legacy } : {}) });
}

function dropLegacyPassword(): void {
  const record = readRecord();
  if (record?.pass !== undefined) writeRecord({ url: record.url, user: record.user });
}

/**
 * The password as the settings open: this run's copy, an old record's (moved
 * into the Secret Service first), or the Secret Service's. May answer late: a
 * locked keyring first asks the user for its own password.
 */
export async function loadWebdavPassword(): Promise<{ pass: string; keeping: PasswordKeeping }> {
  if (writing) await writing;
  if (memoryPassword !== null) {
    // A write that failed earlier in this run: the keyring does not hold the latest value.
    return { pass: memoryPassword, keeping: 'memory' };
  }
  const legacy = readRecord()?.pass;
  if (legacy !== undefined) {
    // Written like a typed password: the old record loses it once the keyring holds it.
    return { pass: legacy, keeping: await saveWebdavPassword(legacy) };
  }
  try {
    const value = await invoke<string | null>('webdav_password_load');
    return { pass: value ?? '', keeping: 'keyring' };
  } catch {
    return { pass: '', keeping: 'memory' };
  }
}

/**
 * Keeps a newly typed password. Typing sends one write per key; only the newest
 * value is written once the previous write is through, so an older value can
 * never land after a newer one. An old record's password leaves local storage
 * with the first write the Secret Service accepts.
 */
export function saveWebdavPassword(password: string): Promise<PasswordKeeping> {
  latest = password;
  memoryPassword = password;
  if (writing) return writing;
  writing = (async () => {
    let keeping: PasswordKeeping = 'keyring';
    while (latest !== null) {
      const value = latest;
      latest = null;
      try {
        await invoke('webdav_password_store', { password: value });
        dropLegacyPassword();
        // Only a write of the newest value clears the memory copy.
        if (latest === null && memoryPassword === value) memoryPassword = null;
        keeping = 'keyring';
      } catch {
        keeping = 'memory';
      }
    }
    writing = null;
    return keeping;
  })();
  return writing;
}

/** Forgets the in-memory copy; for tests. */
export function resetWebdavPasswordMemory(): void {
  memoryPassword = null;
  latest = null;
}
