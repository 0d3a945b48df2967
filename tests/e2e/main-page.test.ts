import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, framesDrawn, listSql, openMainPage, storedRows, todoSql } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const threeTasks = [listSql(1, '我的待办', 1), ...['甲', '乙', '丙'].map((title, i) => todoSql({ id: i + 1, title }))];
const toastText = (page: Page) => page.locator('[data-toast-message]').textContent();
const seconds = (page: Page) => page.locator('[data-toast-seconds]').textContent();
const card = (page: Page, title: string) =>
  page.locator('[data-todo-card]', { has: page.locator(`button[data-drag-ok][title="${title}"]`) });
const deleteCard = async (page: Page, title: string) => {
  await card(page, title).hover();
  await card(page, title).locator('[title="删除"]').click();
};
const isSelected = (page: Page, title: string) =>
  card(page, title).evaluate((el) => el.className.split(' ').includes('bg-sky-100/70'));

describe('start screens and title bar', () => {
  it('shows the start text while the database loads, then the list with its empty text', async () => {
    const context = await h.newContext();
    const page = await context.newPage();
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/*.wasm', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(h.baseUrl);
    await page.getByText('正在初始化本地数据库…').waitFor();
    // The title bar stands on every screen; a plain browser has no window buttons.
    expect(await page.locator('header').getByText('素笺').count()).toBe(1);
    expect(await page.locator('[data-window-controls]').count()).toBe(0);
    release();
    await page.locator('[data-quick-add] input').waitFor();
    expect(await page.locator('[data-quick-add] input').getAttribute('placeholder')).toBe('添加到「我的待办」，回车快速创建');
    expect(await page.locator('[data-empty-state]').textContent()).toBe('这里还没有待办，在上方输入框快速添加');
    expect(await page.locator('[data-task-count]').textContent()).toBe('0 项未完成');
  });

  it('shows the failure with its message and recovers through 重试', async () => {
    const context = await h.newContext();
    // The first opening of the page's storage fails, as a locked or broken profile would.
    await context.addInitScript(() => {
      const open = indexedDB.open.bind(indexedDB);
      let failed = false;
      indexedDB.open = (...args: Parameters<IDBFactory['open']>) => {
        if (!failed) {
          failed = true;
          throw new Error('存储暂时不可用');
        }
        return open(...args);
      };
    });
    const page = await context.newPage();
    await page.goto(h.baseUrl);
    await page.getByText('本地数据库初始化失败').waitFor();
    expect(await page.locator('[data-init-error] > div').nth(1).textContent()).toBe('存储暂时不可用');
    await page.getByRole('button', { name: '重试' }).click();
    await page.locator('[data-quick-add] input').waitFor();
    expect(await page.getByText('本地数据库初始化失败').count()).toBe(0);
  });

  it('recovers through 重试 after the database engine failed to download', async () => {
    const context = await h.newContext();
    const page = await context.newPage();
    let failures = 0;
    await page.route('**/*.wasm', async (route) => {
      if (failures++ === 0) return route.abort('connectionreset');
      return route.continue();
    });
    await page.goto(h.baseUrl);
    await page.getByText('本地数据库初始化失败').waitFor();
    await page.getByRole('button', { name: '重试' }).click();
    await page.locator('[data-quick-add] input').waitFor();
    expect(failures).toBe(2);
  });

  it('toggles the sidebar by event and follows the stored collapsed state', async () => {
    const { page } = await openMainPage(h, { storage: { 'brisklist-sidebar-collapsed': '1' } });
    const toggle = page.locator('header button');
    expect(await toggle.getAttribute('title')).toBe('展开侧栏');
    await page.evaluate(() => {
      window.addEventListener('bl:toggle-sidebar', () => ((window as unknown as { toggles: number }).toggles = 1));
    });
    await toggle.click();
    expect(await page.evaluate(() => (window as unknown as { toggles?: number }).toggles)).toBe(1);
    // The bare stretches of the bar are the window's drag region; the controls are not.
    const marked = await page.locator('[data-shell-drag-region]').count();
    expect(marked).toBeGreaterThanOrEqual(4);
    expect(await toggle.getAttribute('data-shell-drag-region')).toBeNull();
  });
});

describe('keyboard', () => {
  it('Escape closes the open task unless typed in a field; Ctrl+N asks for a new list anywhere', async () => {
    const { page } = await openMainPage(h, { statements: threeTasks });
    await card(page, '乙').locator('button[data-drag-ok]').click();
    expect(await isSelected(page, '乙')).toBe(true);
    const input = page.locator('[data-quick-add] input');
    // The open task's panel covers the list, so the field is reached by focus, not by a click.
    await input.focus();
    await page.keyboard.press('Escape');
    expect(await isSelected(page, '乙')).toBe(true);
    await page.keyboard.type('a/b');
    expect(await input.inputValue()).toBe('a/b');
    await page.evaluate(() => {
      window.addEventListener('bl:new-list', () => ((window as unknown as { newList: number }).newList = 1));
    });
    await page.keyboard.press('Control+n');
    expect(await page.evaluate(() => (window as unknown as { newList?: number }).newList)).toBe(1);
    // The sidebar's new-list field took the focus; Escape there only closes the field.
    const newList = page.getByPlaceholder('列表名称，回车确认');
    expect(await newList.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    expect(await newList.count()).toBe(0);
    expect(await isSelected(page, '乙')).toBe(true);
    await page.keyboard.press('Escape');
    expect(await isSelected(page, '乙')).toBe(false);
  });
});

describe('toast', () => {
  it('counts a 7 s deletion toast down on the clock and goes when it reaches zero', async () => {
    const { page } = await openMainPage(h, { statements: threeTasks, clock: '2026-03-10T09:00:00', pausedClock: true });
    await deleteCard(page, '甲');
    await page.locator('[data-toast]').waitFor();
    expect(await seconds(page)).toBe('7s');
    expect(await page.locator('[data-toast-seconds]').getAttribute('title')).toBe('7 秒后自动关闭');
    await page.clock.runFor(999);
    expect(await seconds(page)).toBe('7s');
    await page.clock.runFor(5100);
    expect(await seconds(page)).toBe('1s');
    const bar = await page.locator('[data-toast-bar]').evaluate((el) => el.style.width);
    expect(parseFloat(bar)).toBeLessThan(15);
    await page.clock.runFor(1000);
    expect(await page.locator('[data-toast]').count()).toBe(0);
  });

  it('merges deletions into one toast whose undo brings all of them back and restarts its countdown', async () => {
    const { page } = await openMainPage(h, { statements: threeTasks, clock: '2026-03-10T09:00:00', pausedClock: true });
    await deleteCard(page, '甲');
    await page.locator('[data-toast]').waitFor();
    await page.clock.runFor(3000);
    expect(await seconds(page)).toBe('4s');
    await deleteCard(page, '乙');
    await expect.poll(() => toastText(page)).toBe('已删除 2 项（可在回收站恢复）');
    expect(await seconds(page)).toBe('7s');
    await deleteCard(page, '丙');
    await expect.poll(() => toastText(page)).toBe('已删除 3 项（可在回收站恢复）');
    expect(await page.locator('[data-todo-card]').count()).toBe(0);
    await page.getByRole('button', { name: '撤销' }).click();
    expect(await page.locator('[data-toast]').count()).toBe(0);
    await expect.poll(() => cardTitles(page)).toEqual(['甲', '乙', '丙']);
  });

  it('Ctrl+Z undoes only when the focus is not in a text field', async () => {
    const { page } = await openMainPage(h, { statements: threeTasks, query: '?debug-db' });
    await deleteCard(page, '乙');
    await page.locator('[data-toast]').waitFor();
    await page.locator('[data-quick-add] input').click();
    await page.keyboard.press('Control+z');
    // An undo would write the task back: read after every write the key could start.
    expect(await storedRows(page, "SELECT deleted_at IS NOT NULL AS gone FROM todos WHERE title = '乙'")).toEqual([{ gone: 1 }]);
    await framesDrawn(page);
    expect(await page.locator('[data-toast]').count()).toBe(1);
    expect(await cardTitles(page)).toEqual(['甲', '丙']);
    await page.locator('h1').click();
    await page.keyboard.press('Control+Shift+Z');
    expect(await page.locator('[data-toast]').count()).toBe(0);
    await expect.poll(() => cardTitles(page)).toEqual(['甲', '乙', '丙']);
  });
});

describe('reminder timer', () => {
  it('scans every 30 s once ready, and that scan speaks up with a toast', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: '开会', due: '2026-03-10 09:00:20' })],
      clock: '2026-03-10T09:00:00',
      pausedClock: true,
    });
    await page.clock.runFor(29_000);
    expect(await page.locator('[data-toast]').count()).toBe(0);
    await page.clock.runFor(1_000);
    await expect.poll(() => toastText(page)).toBe('提醒：1 条待办已到时间');
  });
});

describe('hint bubble', () => {
  it('appears after its delay and stays away for good once the multi-select button was used', async () => {
    const { page, context } = await openMainPage(h, {
      statements: threeTasks,
      storage: {},
      clock: '2026-03-10T09:00:00',
      pausedClock: true,
    });
    const bubble = page.locator('[data-hint="batch"]');
    expect(await bubble.count()).toBe(0);
    await page.clock.runFor(399);
    expect(await bubble.count()).toBe(0);
    await page.clock.runFor(1);
    expect(await bubble.textContent()).toBe('进入多选模式，可批量完成或删除待办');
    expect(await bubble.evaluate((el) => getComputedStyle(el).pointerEvents)).toBe('none');
    await page.getByRole('button', { name: '多选' }).click();
    expect(await bubble.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('brisklist-hint-batch'))).toBe('1');
    const again = await context.newPage();
    await again.goto(h.baseUrl);
    await again.locator('[data-quick-add] input').waitFor();
    // Twice the bubble's delay on the page clock of this page as well.
    await again.clock.runFor(800);
    expect(await again.locator('[data-hint="batch"]').count()).toBe(0);
  });
});

describe('image preview', () => {
  const png =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAeCAIAAADRv8uKAAAAK0lEQVR4nO3NMQ0AAAgDsLnCIx7xggw4mvRvqudExGKxWCwWi8VisVj8N17kkJUKjteREwAAAABJRU5ErkJggg==';
  const withImage = [
    listSql(1, '我的待办', 1),
    todoSql({ id: 1, title: '带图' }),
    `INSERT INTO images (id, todo_id, file_name, data, thumb, sort_order) VALUES (1, 1, 'a.png', '${png}', '${png}', 0)`,
  ];

  it('takes Escape for itself over an open task, and closes on a click beside the image', async () => {
    const { page } = await openMainPage(h, { statements: withImage });
    await card(page, '带图').locator('button[data-drag-ok]').click();
    // Over an open task the preview is opened from the panel's images, with the file name.
    await page.locator('[data-detail-panel] [title="查看大图"]').click();
    const dialog = page.getByRole('dialog', { name: '图片预览' });
    await dialog.waitFor();
    expect(await dialog.locator('img').getAttribute('alt')).toBe('a.png');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    expect(await isSelected(page, '带图')).toBe(true);
    await page.keyboard.press('Escape');
    expect(await isSelected(page, '带图')).toBe(false);

    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    await card(page, '带图').locator('[title="查看大图"]').click();
    expect(await dialog.locator('img').getAttribute('alt')).toBe('图片预览');
    await dialog.locator('img').click();
    expect(await dialog.count()).toBe(1);
    // The thumbnail opened the preview without opening the task.
    expect(await isSelected(page, '带图')).toBe(false);
    await page.mouse.click(10, 300);
    expect(await dialog.count()).toBe(0);
  });
});

describe('inside the desktop program', () => {
  // A stand-in for the shell's bridge: records commands, answers the window
  // queries, and has no database, so the page stays on its failure screen.
  async function openInShell() {
    const context = await h.newContext();
    await context.addInitScript(() => {
      const w = window as unknown as { maximized: boolean; calls: string[]; listened: string[] };
      w.maximized = false;
      w.calls = [];
      w.listened = [];
      Object.defineProperty(window, '__BRISKLIST_IPC__', {
        value: {
          label: 'main',
          invoke(cmd: string, args: Record<string, unknown> = {}) {
            w.calls.push(cmd);
            if (cmd === 'plugin:event|listen') {
              w.listened.push(String(args.event));
              return Promise.resolve(args.handler);
            }
            if (cmd === 'plugin:window|is_maximized') return Promise.resolve(w.maximized);
            if (cmd.startsWith('plugin:sql|')) return Promise.reject(new Error('no database here'));
            return Promise.resolve(null);
          },
          deliver(text: string) {
            const { event, payload } = JSON.parse(text);
            window.dispatchEvent(new CustomEvent('brisklist:ipc', { detail: { event, payload } }));
          },
        },
      });
    });
    const page = await context.newPage();
    await page.goto(h.baseUrl);
    await page.getByText('本地数据库初始化失败').waitFor();
    return page;
  }

  it('shows the window buttons, follows the maximized state and sends the window commands', async () => {
    const page = await openInShell();
    const controls = page.locator('[data-window-controls] button');
    await expect
      .poll(() => controls.evaluateAll((b) => b.map((e) => e.getAttribute('title'))))
      .toEqual(['最小化', '最大化', '关闭']);
    await page.evaluate(() => {
      (window as unknown as { maximized: boolean }).maximized = true;
      window.__BRISKLIST_IPC__?.deliver?.(JSON.stringify({ event: 'shell://resized', payload: { width: 1, height: 1 } }));
    });
    await expect.poll(() => controls.nth(1).getAttribute('title')).toBe('还原');
    for (const title of ['最小化', '还原', '关闭']) await page.locator(`[data-window-controls] [title="${title}"]`).click();
    const calls = await page.evaluate(() => (window as unknown as { calls: string[] }).calls);
    expect(calls.filter((c) => /minimize|toggle_maximize|\|close/.test(c))).toEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
  });

  it('listens for the quick panel and the other window even before the data are loaded', async () => {
    const page = await openInShell();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { listened: string[] }).listened))
      .toEqual(expect.arrayContaining(['jump-todo', 'brisklist:data-changed', 'shell://resized']));
  });
});
