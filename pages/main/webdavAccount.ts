// The WebDAV account of the settings. Address and account name stay in local
// storage ("brisklist-webdav-config"); the password goes to the desktop's Secret
// Service through the native commands `webdav_password_load` and
// `webdav_password_store`, never into local storage. A record written by an
// older version still holds `pass`: it is moved into the Secret Service the next
// time the settings open. Without a Secret Service the password lives in this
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

export const emptyWebdavConfig: WebdavConfig = { url: '', user: '', pass: '' };

/** Where the password is kept: the Secret Service, or only this run's memory. */
export type PasswordKeeping = 'keyring' | 'memory';

interface StoredRecord {
  url: string;
  user: string;
  /** Only in records of older versions. */
  pass?: string;
}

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

/** Writes address and account name; the password is never part of the record. */
export function saveWebdavRecord(config: Pick<WebdavConfig, 'url' | 'user'>): void {
  writeSetting(webdavConfigKey, JSON.stringify({ url: config.url, user: config.user }));
}

// Kept for the rest of the run when no Secret Service answers (or while a write to it is pending).
let memoryPassword: string | null = null;

async function loadFromKeyring(): Promise<string> {
  const value = await invoke<string | null>('webdav_password_load');
  return value ?? '';
}

/**
 * Reads the account as the settings open it: the record, and the password from the
 * Secret Service (moving an old record's password there first).
 */
export async function loadWebdavAccount(): Promise<{ config: WebdavConfig; keeping: PasswordKeeping }> {
  const record = readRecord();
  const base = { url: record?.url ?? '', user: record?.user ?? '' };
  if (record?.pass !== undefined) {
    // The old record leaves local storage whatever happens next: a password stays
    // out of it even when it can only be kept in memory.
    const legacy = record.pass;
    saveWebdavRecord(base);
    memoryPassword = legacy;
    try {
      await invoke('webdav_password_store', { password: legacy });
      memoryPassword = null;
      return { config: { ...base, pass: legacy }, keeping: 'keyring' };
    } catch {
      return { config: { ...base, pass: legacy }, keeping: 'memory' };
    }
  }
  if (memoryPassword !== null) {
    // A write that failed earlier in this run: the keyring does not hold the latest value.
    return { config: { ...base, pass: memoryPassword }, keeping: 'memory' };
  }
  try {
    return { config: { ...base, pass: await loadFromKeyring() }, keeping: 'keyring' };
  } catch {
    return { config: { ...base, pass: '' }, keeping: 'memory' };
  }
}

let latest: string | null = null;
let writing: Promise<PasswordKeeping> | null = null;

/**
 * Keeps a newly typed password. Typing sends one write per key; only the newest
 * value is written once the previous write is through, so an older value can
 * never land after a newer one.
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
