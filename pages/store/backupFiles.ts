// Backup files: their names, and how a backup is saved or opened. A backup holds
// its pictures in full and can pass a gigabyte, so it is never one text: it is
// written and read in pieces (pages/data/backupPieces.ts). In the desktop program
// the pieces go through the native writers and readers (a file replaced once the
// last piece is in, a picked file read piece by piece); in a plain browser a
// download is made of the pieces, and a picked file is read as a stream.
import { parseBackup, readBackup, writeBackup, type BackupData, type BackupEnvelope, type WrittenBackup } from '../data';
import { formatLocalDate, nowText, pad2 } from '../data';
import { inShell, invoke } from '../shell/core';

export const preImportSnapshotName = 'brisklist-preimport-backup.json';
const backupFilter = { name: '素笺备份', extensions: ['json'] };
/** Long enough for the browser to have taken the download over. */
const downloadUrlLifetimeMs = 10_000;

/** "brisklist-backup-YYYY-MM-DD-HHMM.json" in local time. */
export function backupFileName(at: Date = new Date()): string {
  return `brisklist-backup-${formatLocalDate(at)}-${pad2(at.getHours())}${pad2(at.getMinutes())}.json`;
}

/** The backup text of some data, whole: the envelope's keys in their fixed order, without indentation. */
export function backupEnvelopeText(data: BackupData): string {
  return JSON.stringify({ app: 'brisklist', version: 1, exported_at: nowText(), data });
}

/** A backup's text, whole or in the pieces it is read in. */
export type BackupText = string | AsyncIterable<string>;

export interface BackupFile {
  text: BackupText;
  name: string;
}

/** Checks a backup text however it comes (`parseBackup`). */
export async function readBackupText(text: BackupText): Promise<BackupEnvelope> {
  return typeof text === 'string' ? parseBackup(text) : readBackup(text);
}

/**
 * Writes the whole database into the native writer `id`, piece by piece. A writer
 * left behind by a failure is dropped, its file never put in place.
 */
export async function writeInto(id: string): Promise<WrittenBackup> {
  try {
    return await writeBackup((text) => invoke('backup_writer_append', { id, text }));
  } catch (error) {
    void invoke('backup_transfer_close', { id }).catch(() => undefined);
    throw error;
  }
}

/** Writes the whole database as the backup file at `path` (desktop program). */
async function writeBackupFile(path: string): Promise<void> {
  const id = await invoke<string>('backup_writer_open', { path });
  await writeInto(id);
  await invoke('backup_writer_finish', { id });
}

/** Saves the whole database as a backup; yields the place written (path or file name), or null when cancelled. */
export async function saveBackupFile(): Promise<string | null> {
  const name = backupFileName();
  if (inShell()) {
    const dialog = await import('../shell/dialog');
    const path = await dialog.save({ defaultPath: name, filters: [backupFilter] });
    if (!path) return null;
    await writeBackupFile(path);
    return path;
  }
  // Each piece becomes a part of its own: the browser keeps the parts, not the
  // page. The in-page database answers at once, so without a pause between the
  // pieces the whole export would be one task and the page would not answer meanwhile.
  const parts: Blob[] = [];
  await writeBackup(async (piece) => {
    parts.push(new Blob([piece]));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  const url = URL.createObjectURL(new Blob(parts, { type: 'application/json' }));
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

/**
 * The pieces of the native reader `id` until its text ends. A reader whose
 * pieces are left unread (the text was refused half way) is closed.
 */
export async function* readerPieces(id: string): AsyncGenerator<string> {
  let ended = false;
  try {
    for (;;) {
      const piece = await invoke<string | null>('backup_reader_next', { id });
      if (piece === null) {
        ended = true;
        return;
      }
      yield piece;
    }
  } finally {
    if (!ended) void invoke('backup_transfer_close', { id }).catch(() => undefined);
  }
}

/** A picked file's text as it is read, decoded as file.text() decodes it. */
async function* filePieces(file: File): AsyncGenerator<string> {
  const reader = file.stream().pipeThrough(new TextDecoderStream()).getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    void reader.cancel().catch(() => undefined);
  }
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
    const id = await invoke<string>('backup_reader_open', { path: picked });
    return { text: readerPieces(id), name: baseName(picked) };
  }
  if (!file) return null;
  return { text: filePieces(file), name: file.name };
}

/**
 * Keeps the data as they are before a restore, in the program's data folder: the
 * only copy of what the restore replaces.
 */
export async function writePreImportSnapshot(): Promise<void> {
  const path = await import('../shell/path');
  await writeBackupFile(await path.join(await path.appDataDir(), preImportSnapshotName));
}
