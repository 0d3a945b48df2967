// A backup of about 1 GiB in the desktop program (bench/large_backup.bench.sh): pictures
// added through the detail panel's own file input (JPEGs the web view encodes from drawn
// pictures, and files of 10 MiB that it cannot decode, which are kept whole), then exported
// to a file through the save dialog, uploaded to a WebDAV server on 127.0.0.1, downloaded
// and restored, and restored from the file through the open dialog. After each restore
// every row of the five tables equals what it was.
//
// Throughout each step the quick panel is probed as a person would use it: the real
// pointer rests on its strip (the time to the start of its opening slide, on the epoch
// clock that the driver and the page share), and its page asks the shell for the pointer
// every 20 ms (the round trip of a trivial command). The worst of each, the step's time
// and the peak resident memory of the program and of its web processes are reported.
import { appendFileSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { limitLine } from '../../bench/goalLine';
import {
  addThroughPanel,
  answerFileDialogSurely,
  askMeanwhile,
  clickButton,
  digest,
  exists,
  openCardScript,
  panelImages,
  startBackupDesktop,
  startWebdav,
  text,
} from './backupDriving';
import { windowGeometry } from './display';
import { fillInput, pagesSettled, programPids, runSql, waitFor, webProcesses, type DesktopSession } from './harness';
import { fileDisplay, moveTo, windowNames } from './realInput';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const hoverLimitMs = 200;
const commandLimitMs = 100;
/** JPEGs, ten to a task; each is re-encoded by the detail panel to about 1280 x 960. */
const pictures = Number(process.env.LARGE_BACKUP_PICTURES ?? 300);
/**
 * Files of 10 MiB the web view cannot decode. Such a file is stored whole and is its
 * own thumbnail, so each weighs twice 14 MB of text in the backup: 35 of them and the
 * pictures make about 1 GiB.
 */
const undecodable = Number(process.env.LARGE_BACKUP_UNDECODABLE ?? 35);
const picturesPerTask = 10;
/** The bound of one step: a step that never ends fails the run rather than hanging it. */
const stepLimitMs = 30 * 60_000;

const MiB = 1024 * 1024;

/** Resident memory of a process: now and its peak (VmHWM), in MiB; 0 once it has gone. */
function memoryOf(pid: number): { now: number; peak: number } {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) / 1024;
    return { now: field('VmRSS'), peak: field('VmHWM') };
  } catch {
    return { now: 0, peak: 0 };
  }
}

/** The driver's window handles of the two pages, found once by the label each page carries. */
async function pageHandles(app: DesktopSession): Promise<Record<'main' | 'drawer', string>> {
  const found: Partial<Record<string, string>> = {};
  await waitFor('both pages', async () => {
    for (const handle of await app.windowHandles()) {
      await app.switchToWindow(handle);
      const label = await app
        .execute<string | null>('return window.__BRISKLIST_IPC__ ? window.__BRISKLIST_IPC__.label : null')
        .catch(() => null);
      if (label) found[label] = handle;
    }
    return found.main !== undefined && found.drawer !== undefined;
  });
  await app.switchToWindow(found.main as string);
  return found as Record<'main' | 'drawer', string>;
}

/** Opens the task's detail panel by a click on its card's title. */
async function openDetail(app: DesktopSession, todoId: number): Promise<void> {
  const failed = await app.executeAsync<string | null>(openCardScript, todoId);
  if (failed !== null) throw new Error(failed);
  await waitFor(`the detail panel of task ${todoId}`, () =>
    exists(app, `[data-detail-panel="${todoId}"] [data-detail-card="images"] input[type=file]`),
  );
}

async function closeDetail(app: DesktopSession): Promise<void> {
  await app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  await waitFor('the detail panel to close', async () => !(await exists(app, '[data-detail-panel]')));
}

interface StepFigures {
  ms: number;
  hoverWorstMs: number;
  hovers: number;
  commandWorstMs: number;
  commands: number;
  programPeakMiB: number;
  webPeakMiB: number[];
}

it('measures a backup of about 1 GiB: export, WebDAV, restores', async () => {
  const { app, stop } = await startBackupDesktop();
  const web = await startWebdav(app.home.root);
  const display = fileDisplay();
  try {
    await pagesSettled(app);
    const handles = await pageHandles(app);
    const [programPid] = programPids(app.home);

    // The tasks that carry the pictures, written as the pages write rows.
    const taskCount = Math.ceil(pictures / picturesPerTask) + undecodable;
    const [{ id: listId }] = await runSql<Array<{ id: number }>>(app, 'select', 'SELECT min(id) AS id FROM lists');
    for (let i = 0; i < taskCount; i++) {
      await runSql(app, 'execute', 'INSERT INTO todos (list_id, title, note) VALUES (?, ?, ?)', [
        listId,
        `相册 ${i} "引号" \\ 😀`,
        '备注'.repeat(50),
      ]);
    }
    const taskIds = (await runSql<Array<{ id: number }>>(app, 'select', 'SELECT id FROM todos ORDER BY id')).map((r) => r.id);
    await app.execute('window.__beforeReload = true; location.reload();');
    await waitFor('the reloaded page', () => app.execute<boolean>('return !window.__beforeReload'));
    await app.pageReady();

    const built = Date.now();
    let stored = 0;
    let added = 0;
    for (const [t, todoId] of taskIds.entries()) {
      const kind = t * picturesPerTask < pictures ? 'jpeg' : 'odd';
      const count = kind === 'jpeg' ? Math.min(picturesPerTask, pictures - t * picturesPerTask) : 1;
      if (count <= 0) continue;
      await openDetail(app, todoId);
      for (let i = 0; i < count; i++) {
        const result = await app.executeAsync<{ size?: number; before?: number; error?: string }>(
          addThroughPanel,
          todoId,
          kind,
          added,
        );
        if (result.error !== undefined) throw new Error(`adding a picture to task ${todoId}: ${result.error}`);
        // Each image added makes both pages read every thumbnail again: long, once many are large.
        await waitFor(
          'the image in the panel',
          async () => (await app.execute<number>(panelImages)) > (result.before ?? 0),
          stepLimitMs,
        );
        stored += result.size ?? 0;
        added += 1;
      }
      await closeDetail(app);
    }
    const buildMs = Date.now() - built;
    const [{ n: imageRows, chars }] = await runSql<Array<{ n: number; chars: number }>>(
      app,
      'select',
      'SELECT count(*) AS n, sum(length(data) + coalesce(length(thumb), 0)) AS chars FROM images',
    );
    report(
      `data: ${taskIds.length} tasks, ${imageRows} images (${pictures} JPEGs and ${undecodable} undecodable files of 10 MiB, ` +
        `${Math.round(stored / MiB)} MiB chosen), ${Math.round(chars / MiB)} MiB of image text; added through the detail panel in ${Math.round(buildMs / 1000)} s`,
    );
    const before = digest(app);

    // The quick panel's strip: the real pointer rests on its middle, as a hover does.
    const strip = windowGeometry(display, windowNames.drawer);
    const hotSpot = { x: strip.x + strip.width - 1, y: strip.y + Math.floor(strip.height / 2) };
    await app.switchToWindow(handles.drawer);
    await app.execute(`
      window.__motion = [];
      new MutationObserver(() => window.__motion.push({
        state: document.documentElement.getAttribute('data-drawer-state'), at: Date.now() }))
        .observe(document.documentElement, { attributes: true, attributeFilter: ['data-drawer-state'] });`);
    await app.switchToWindow(handles.main);

    /** Runs a step with the probes going, until `finished` holds; resolves with its figures. */
    async function measured(start: () => Promise<void>, finished: () => Promise<boolean>): Promise<StepFigures> {
      const webPids = webProcesses(app.home.root);
      let programPeak = 0;
      const webPeaks = new Map<number, number>();
      const sample = () => {
        programPeak = Math.max(programPeak, memoryOf(programPid).now);
        for (const pid of webPids) webPeaks.set(pid, Math.max(webPeaks.get(pid) ?? 0, memoryOf(pid).now));
      };
      const sampler = setInterval(sample, 20);

      const stopAsking = await askMeanwhile(app);

      const started = Date.now();
      await start();
      let hoverWorstMs = 0;
      let hovers = 0;
      for (;;) {
        // One hover: the pointer onto the strip until the panel starts to open, then
        // away until it has closed again.
        await app.switchToWindow(handles.drawer);
        const movedAt = Date.now();
        moveTo(display, hotSpot.x, hotSpot.y);
        const openedAt = await waitFor(
          'the quick panel to open on hover',
          () =>
            app.execute<number | false>(
              `const m = window.__motion.find((m) => m.state === 'opening' && m.at >= arguments[0]); return m ? m.at : false;`,
              movedAt,
            ),
          stepLimitMs,
        );
        hoverWorstMs = Math.max(hoverWorstMs, openedAt - movedAt);
        hovers += 1;
        moveTo(display, 200, 200);
        await waitFor(
          'the quick panel to close',
          () => app.execute<boolean>("return document.documentElement.getAttribute('data-drawer-state') === 'collapsed'"),
          stepLimitMs,
        );
        await app.switchToWindow(handles.main);
        if (await finished()) break;
        if (Date.now() - started > stepLimitMs) throw new Error('the step did not finish');
      }
      const ms = Date.now() - started;
      const asking = await stopAsking();
      clearInterval(sampler);
      sample();
      return {
        ms,
        hoverWorstMs,
        hovers,
        commandWorstMs: asking.longestWaitMs,
        commands: asking.asked,
        programPeakMiB: programPeak,
        webPeakMiB: [...webPeaks.values()].sort((a, b) => b - a),
      };
    }

    const worst = { hover: 0, command: 0 };
    const reportStep = (what: string, f: StepFigures, extra = '') => {
      worst.hover = Math.max(worst.hover, f.hoverWorstMs);
      worst.command = Math.max(worst.command, f.commandWorstMs);
      report(`${what}: ${(f.ms / 1000).toFixed(1)} s${extra}`);
      report(`  ${limitLine(`quick panel hover answer, worst of ${f.hovers}`, f.hoverWorstMs, hoverLimitMs)}`);
      report(`  ${limitLine(`quick panel command round trip, worst of ${f.commands}`, f.commandWorstMs, commandLimitMs)}`);
      report(
        `  resident memory, peak: program ${Math.round(f.programPeakMiB)} MiB, web processes ${f.webPeakMiB.map((m) => Math.round(m)).join(' and ')} MiB`,
      );
    };

    const toast = () => text(app, '[data-toast-message]');
    const webdavMessage = () => text(app, '[data-webdav-message]');
    const openSettings = async () => {
      if (!(await exists(app, '[data-settings-dialog]')))
        await app.execute("document.querySelector('[data-settings-button]').click()");
      await waitFor('the settings', () => exists(app, '[data-webdav="loaded"]'));
    };
    /** Removes a picture and a task, so that a restore has something to put back. */
    const change = async () => {
      await runSql(app, 'execute', 'DELETE FROM images WHERE id = (SELECT max(id) FROM images)');
      await runSql(app, 'execute', 'DELETE FROM todos WHERE id = (SELECT max(id) FROM todos)');
    };
    const same = (step: string) => {
      const after = digest(app);
      const equal = JSON.stringify(after) === JSON.stringify(before);
      report(`  every row after the restore equals the row before: ${equal ? 'yes' : 'NO'}`);
      if (!equal) throw new Error(`${step}: the rows differ\n${JSON.stringify(before)}\n${JSON.stringify(after)}`);
    };

    // At rest, for reference: five hovers.
    let restHovers = 0;
    reportStep(
      'at rest (reference)',
      await measured(
        async () => {},
        async () => (restHovers += 1) >= 5,
      ),
    );

    const file = path.join(app.home.root, 'large-backup.json');
    await openSettings();
    await clickButton(app, '导出');
    reportStep(
      'export to a file',
      await measured(
        () => answerFileDialogSurely('保存文件', file),
        async () => (await toast())?.startsWith('备份已导出') ?? false,
      ),
    );
    const exported = await toast();
    if (exported !== `备份已导出：${file}`) throw new Error(`export: ${exported}`);
    report(`  the file: ${(statSync(file).size / MiB).toFixed(0)} MiB`);

    await openSettings();
    await fillInput(app, '[data-webdav-url]', web.base);
    await fillInput(app, '[data-webdav-user]', 'u');
    await fillInput(app, '[data-webdav-pass]', 'p');
    reportStep(
      'upload to WebDAV',
      await measured(
        () => clickButton(app, '备份到云端'),
        async () => (await webdavMessage())?.startsWith('已备份到云端') ?? false,
      ),
    );
    if (web.seen.puts !== 1 || statSync(web.stored).size !== statSync(file).size)
      throw new Error(
        `upload: ${web.seen.puts} PUTs, ${statSync(web.stored).size} bytes against the file's ${statSync(file).size}`,
      );

    await change();
    reportStep(
      'download from WebDAV and restore',
      await measured(
        () => clickButton(app, '从云端恢复'),
        async () => (await webdavMessage()) === '已从云端恢复',
      ),
    );
    same('the WebDAV restore');

    await change();
    await waitFor('no notice', async () => !(await exists(app, '[data-toast-message]')));
    await openSettings();
    await clickButton(app, '恢复');
    await waitFor('the confirmation', () =>
      app.execute<boolean>(
        `return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === '选择备份文件并恢复')`,
      ),
    );
    await clickButton(app, '选择备份文件并恢复');
    reportStep(
      'restore from the file',
      await measured(
        () => answerFileDialogSurely('打开文件', file),
        async () => (await toast())?.startsWith('已从备份恢复') ?? false,
      ),
    );
    same('the restore from the file');

    report(`  ${limitLine('quick panel hover answer, worst over the steps', worst.hover, hoverLimitMs)}`);
    report(`  ${limitLine('quick panel command round trip, worst over the steps', worst.command, commandLimitMs)}`);
    const webPeaks = webProcesses(app.home.root).map((pid) => memoryOf(pid).peak);
    report(
      `peak resident memory over the run (VmHWM): program ${Math.round(memoryOf(programPid).peak)} MiB, web processes ${webPeaks
        .sort((a, b) => b - a)
        .map((m) => Math.round(m))
        .join(' and ')} MiB`,
    );
  } finally {
    await stop();
    web.server.close();
  }
});
