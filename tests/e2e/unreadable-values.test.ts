// A database holding values the views cannot read, and a view that fails to draw:
// the page still opens, and the sidebar, the settings and the restore stay usable.
// Once a blob in `repeat_rule` blanked the page at every start, and the only way
// out was clearing the site's data.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { twoListBackupText } from '../../pages/data/testRows';
import { startHarness, type Harness } from './harness';
import { cardByTitle, listSql, openMainPage, todoSql } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const blob = "X'5B315D'"; // the bytes of "[1]", as sql.js stored the array of a restored file
const statements = [
  listSql(1, '我的待办', 1),
  listSql(2, '工作'),
  todoSql({ id: 1, title: '团队例会', due: '2026-01-05' }),
  `UPDATE todos SET repeat_rule = ${blob} WHERE id = 1`,
  todoSql({ id: 2, title: '写周报', due: '2026-01-06 09:00:00' }),
  `UPDATE todos SET due_at = ${blob}, note = ${blob}, flagged = ${blob} WHERE id = 2`,
  todoSql({ id: 3, title: '子任务', parent: 2 }),
  `UPDATE todos SET created_at = ${blob} WHERE id = 3`,
];

async function settingsReachable(page: Page): Promise<void> {
  await page.locator('[data-settings-button]').click();
  await page.locator('[data-settings-dialog] [data-backup-restore]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('[data-settings-dialog]').waitFor({ state: 'detached' });
}

describe('values the views cannot read', () => {
  it('a database holding blobs opens to its tasks, without the unreadable parts, and keeps working', async () => {
    const { page, context } = await openMainPage(h, { statements, clock: '2026-01-05T10:00:00', query: '?debug-store' });
    try {
      await cardByTitle(page, '团队例会').waitFor();
      await cardByTitle(page, '写周报').waitFor();
      expect(await page.locator('[data-view-failed]').count()).toBe(0);
      // The rule could not be read: no repeat fact on the card; the due that could be read shows.
      expect(await cardByTitle(page, '团队例会').textContent()).not.toContain('每');
      // The detail panel of the task whose due and note were blobs opens too.
      await page.locator('[data-todo-id] button[data-drag-ok][title="写周报"]').first().click();
      await page.locator('[data-detail-panel]').waitFor();
      expect(await page.locator('[data-view-failed]').count()).toBe(0);
      await page.keyboard.press('Escape');
      await settingsReachable(page);
      // And the page still writes: a new task lands beside them.
      await page.locator('[data-quick-add] input').fill('新任务');
      await page.keyboard.press('Enter');
      await cardByTitle(page, '新任务').waitFor();
    } finally {
      await context.close();
    }
  });

  it('the restore of the file that stored such a blob is refused with what is wrong, and changes nothing', async () => {
    const { page, context } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: '留着' })],
      query: '?debug-store',
    });
    try {
      const file = JSON.parse(
        twoListBackupText([
          {
            id: 1,
            list_id: 10,
            parent_id: null,
            title: '例会',
            due_at: '2026-01-05',
            repeat_rule: [1],
            sort_order: 1,
            created_at: 'c',
            updated_at: 'u',
          },
        ]),
      );
      const result = await page.evaluate(async (text) => {
        const store = window.__brisklistStore!;
        await store
          .getState()
          .restoreFromText(text)
          .catch(() => undefined);
        const s = store.getState();
        return { toast: s.toast?.message, titles: s.todos.map((t) => t.title) };
      }, JSON.stringify(file));
      expect(result).toEqual({
        toast: '导入失败：备份数据异常：待办 1 的「repeat_rule」是数组，应为文本',
        titles: ['留着'],
      });
    } finally {
      await context.close();
    }
  });

  it('a view that fails to draw shows its failure; the sidebar, settings and other views stay usable', async () => {
    const { page, context } = await openMainPage(h, {
      statements: [
        listSql(1, '我的待办', 1),
        listSql(2, '工作'),
        todoSql({ id: 1, title: '甲' }),
        todoSql({ id: 2, title: '乙', list: 2 }),
      ],
      query: '?debug-store',
    });
    try {
      await cardByTitle(page, '甲').waitFor();
      // A row no reader mended: its title is an object, which React cannot draw.
      await page.evaluate(() => {
        const store = window.__brisklistStore!;
        const todos = store
          .getState()
          .todos.map((t) => (t.id === 1 ? { ...t, title: { broken: true } as unknown as string } : t));
        store.setState({ todos });
      });
      await page.locator('[data-view-failed="任务列表"]').waitFor();
      await page.locator('[data-sidebar]').waitFor();
      await settingsReachable(page);
      // Another list draws again; the broken row is not in it.
      await page.locator('[data-sidebar]').getByText('工作', { exact: true }).click();
      await cardByTitle(page, '乙').waitFor();
      expect(await page.locator('[data-view-failed]').count()).toBe(0);
    } finally {
      await context.close();
    }
  });
});
