// Backup files: their names, the envelope around the data, and how a file is
// saved or opened (file dialogs and native file commands in the desktop
// program; a download and a picked file in a plain browser).
import type { BackupData } from '../data';
import { formatLocalDate, nowText, pad2 } from '../data';
import { inShell, invoke, replyBytes } from '../shell/core';

export const preImportSnapshotName = 'brisklist-preimport-backup.json';
const backupFilter = { name: '素笺备份', extensions: ['json'] };
/** Long enough for the browser to have taken the download over. */
const downloadUrlLifetimeMs = 10_000;

/** "brisklist-backup-YYYY-MM-DD-HHMM.json" in local time. */
export function backupFileName(at: Date = new Date()): string {
  return `brisklist-backup-${formatLocalDate(at)}-${pad2(at.getHours())}${pad2(at.getMinutes())}.json`;
}

/** The backup text: the envelope's keys in their fixed order, without indentation. */
export function backupEnvelopeText(data: BackupData): string {
  return JSON.stringify({ app: 'brisklist', version: 1, exported_at: nowText(), data });
}

/**
 * The largest backup the desktop program reads, downloads or uploads, counted as
 * the reply that carries its text to the page (the native side's cap).
 */
export const backupSizeCap = 64 * 1024 * 1024;
export const backupTooLargeMessage = `备份文件超过大小上限（${backupSizeCap} 字节）`;

/**
 * Refuses, in the desktop program, a backup that it could write but never read
 * back, before anything is written or sent.
 */
export function checkRestorable(text: string): void {
  if (inShell() && replyBytes(text) > backupSizeCap) throw new Error(backupTooLargeMessage);
}

export interface BackupFile {
  text: string;
  name: string;
}

/** Saves a backup text; yields the place written (path or file name), or null when cancelled. */
export async function saveBackupFile(text: string): Promise<string | null> {
  const name = backupFileName();
  if (inShell()) {
    checkRestorable(text);
    const dialog = await import('../shell/dialog');
    const path = await dialog.save({ defaultPath: name, filters: [backupFilter] });
    if (!path) return null;
    await invoke('backup_write_file', { path, contents: text });
    return path;
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), downloadUrlLifetimeMs);
  }
  return name;
}

function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

/** Opens a backup file: a dialog in the desktop program, the given file in a browser. */
export async function openBackupFile(file?: File | null): Promise<BackupFile | null> {
  if (inShell()) {
    const dialog = await import('../shell/dialog');
    const picked = await dialog.open({ multiple: false, filters: [backupFilter] });
    if (typeof picked !== 'string') return null;
    const text = await invoke<string>('backup_read_file', { path: picked });
    return { text, name: baseName(picked) };
  }
  if (!file) return null;
  return { text: await file.text(), name: file.name };
}

/**
 * Keeps the data as they were before a restore, in the program's data folder,
 * whatever their size: it is the only copy of what the restore replaces.
 */
export async function writePreImportSnapshot(text: string): Promise<void> {
  const path = await import('../shell/path');
  const target = await path.join(await path.appDataDir(), preImportSnapshotName);
  await invoke('backup_write_file', { path: target, contents: text });
}
