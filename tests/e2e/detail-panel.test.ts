import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { TodoRow } from '../../pages/data';
import { diskFiles, paddedPng, tinyPng } from './diskFiles';
import { conditionWaitMs } from '../limits';
import { startHarness, type Harness } from './harness';
import { detailPanelAtRest, linkSql, listSql, openMainPage, storedRows, tagSql, todoSql, waitForSave } from './listFixture';

// The task detail panel on the real page: every control writes at once, the
// title and note on leaving the field, and everything is there after a reload.

let h: Harness;
const files = diskFiles();
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
  files.remove();
});

const rows = [
  listSql(1, '工作', 1),
  listSql(2, '生活', 0),
  tagSql(1, '紧急', '#E24B4A'),
  todoSql({ id: 1, title: '季度总结' }),
  todoSql({ id: 2, title: '写周报', due: '2026-03-12', note: '周五前' }),
  // Subtasks of 写周报, shown in the list newest order first (higher order first).
  todoSql({ id: 3, title: '收集数据', parent: 2, order: 1 }),
  todoSql({ id: 4, title: '画图表', parent: 2, order: 5, completed: 1, completedAt: '2026-03-10 09:00:00.000' }),
  todoSql({ id: 5, title: '每日站会', due: '2026-03-10 09:30:00' }),
  `UPDATE todos SET repeat_rule = 'daily' WHERE id = 5`,
  linkSql(5, 1),
];

const open = (h: Harness, clock = '2026-03-10T14:20:00') =>
  openMainPage(h, { statements: rows, clock, query: '?debug-store&debug-db' });

const panel = (page: Page) => page.locator('[data-detail-panel]');
const detailCard = (page: Page, name: string) => panel(page).locator(`[data-detail-card="${name}"]`);

async function openTask(page: Page, title: string): Promise<void> {
  await page.locator(`[data-todo-id] button[data-drag-ok][title="${title}"]`).first().click();
  await detailPanelAtRest(page);
}

function stored(page: Page, id: number): Promise<TodoRow | undefined> {
  return page.evaluate((id) => window.__brisklistStore!.getState().todos.find((t) => t.id === id), id);
}

/** The stored row once `check` holds for it (writes land after the store reloads). */
async function storedWhen(page: Page, id: number, check: (row: TodoRow) => boolean): Promise<TodoRow> {
  let row: TodoRow | undefined;
  await expect
    .poll(async () => {
      row = await stored(page, id);
      return row !== undefined && check(row);
    })
    .toBe(true);
  return row!;
}

const dueOf = (page: Page, id: number) => stored(page, id).then((r) => r?.due_at);

describe('task detail panel', () => {
  it('edits every field of a task and shows them again after a reload', async () => {
    const { page } = await open(h);
    await openTask(page, '季度总结');
    expect(await panel(page).locator('header').textContent()).toBe('详情');
    const title = detailCard(page, 'title').locator('textarea');
    expect(await title.inputValue()).toBe('季度总结');

    // Title: trimmed on the way out; Enter, also with Shift, only leaves the field.
    await title.fill('  年度总结  ');
    await title.press('Shift+Enter');
    expect(await page.evaluate(() => document.activeElement?.tagName)).not.toBe('TEXTAREA');
    expect((await storedWhen(page, 1, (r) => r.title !== '季度总结')).title).toBe('年度总结');

    // Note: Enter is a line break; written on leaving the field.
    const note = detailCard(page, 'note').locator('textarea');
    await note.click();
    await note.pressSequentially('第一行');
    await note.press('Enter');
    await note.pressSequentially('第二行');
    await panel(page).locator('header span').click();
    expect((await storedWhen(page, 1, (r) => r.note !== '')).note).toBe('第一行\n第二行');

    // Due: the date switch gives today, the time switch the next full hour.
    const due = detailCard(page, 'due');
    await due.locator('[data-due-row="date"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 1)).toBe('2026-03-10');
    await due.locator('[data-due-row="time"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 1)).toBe('2026-03-10 15:00:00');

    // Repeat: custom, with a typed count held to 1..999.
    const repeat = detailCard(page, 'repeat');
    await repeat.locator('select[aria-label="重复"]').selectOption('custom');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:1:d');
    const count = repeat.locator('input[aria-label="重复间隔"]');
    await count.fill('8000');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:999:d');
    await count.fill('2.5');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:2:d');
    await count.fill('');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:1:d');
    await count.fill('3');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:3:d');
    await repeat.locator('select[aria-label="重复单位"]').selectOption('w');
    await storedWhen(page, 1, (r) => r.repeat_rule === 'custom:3:w');
    await expect.poll(() => repeat.locator('[data-repeat-current]').textContent()).toBe('当前：每 3 周 · 完成后自动生成下一次');

    // Tags: a created tag is not ticked; ticking one keeps the menu open.
    const tags = detailCard(page, 'tags');
    await tags.locator('[data-tag-add]').click();
    const menu = tags.locator('[data-tag-menu]');
    await menu.locator('input[placeholder="新建标签"]').fill('家务');
    await menu.locator('input[placeholder="新建标签"]').press('Enter');
    await expect.poll(() => menu.locator('[data-tag-option]').allTextContents()).toEqual(['紧急', '家务']);
    await menu.locator('[data-tag-option="1"]').click();
    await expect.poll(() => menu.locator('[data-tag-option="1"]').textContent()).toBe('紧急✓');
    expect(await tags.locator('[data-tag-chip]').allTextContents()).toEqual(['紧急']);
    expect(await menu.count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);

    // Priority and flag.
    await detailCard(page, 'priority').locator('select').selectOption('3');
    await storedWhen(page, 1, (r) => r.priority === 3);
    await detailCard(page, 'flag').click();
    await storedWhen(page, 1, (r) => r.flagged === 1);
    expect(await detailCard(page, 'flag').textContent()).toBe('旗标已旗标');

    // List: the move shows its toast with undo.
    await detailCard(page, 'list').locator('select').selectOption('2');
    await expect.poll(() => page.getByText('已移动到「生活」').count()).toBe(1);
    await storedWhen(page, 1, (r) => r.list_id === 2);

    await waitForSave(page);
    await page.reload();
    await page.waitForSelector('[data-quick-add] input');
    await page.evaluate(() => window.__brisklistStore!.getState().select(1));
    await detailPanelAtRest(page);
    expect(await title.inputValue()).toBe('年度总结');
    expect(await note.inputValue()).toBe('第一行\n第二行');
    expect(await due.locator('[role="switch"]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-checked')))).toEqual([
      'true',
      'true',
    ]);
    expect(await due.locator('button[title="选择时间"]').textContent()).toBe('15:00');
    expect(await repeat.locator('select[aria-label="重复"]').inputValue()).toBe('custom');
    expect(await count.inputValue()).toBe('3');
    expect(await repeat.locator('select[aria-label="重复单位"]').inputValue()).toBe('w');
    expect(await tags.locator('[data-tag-chip]').allTextContents()).toEqual(['紧急']);
    expect(await detailCard(page, 'priority').locator('select').inputValue()).toBe('3');
    expect(await detailCard(page, 'flag').textContent()).toBe('旗标已旗标');
    expect(await detailCard(page, 'list').locator('select').inputValue()).toBe('2');
    expect(await detailCard(page, 'info').textContent()).toMatch(/^创建于 2026-01-01 08:00更新于 2026-03-10 14:2\d$/);
  });

  it('refuses an emptied title and writes a typed one for the task being left', async () => {
    const { page } = await open(h);
    await openTask(page, '写周报');
    const title = detailCard(page, 'title').locator('textarea');
    await title.fill('   ');
    await panel(page).locator('header span').click();
    expect(await title.inputValue()).toBe('写周报');
    expect((await stored(page, 2))?.updated_at).toBe('2026-01-01 08:00:00');

    // Subtasks in creation order, whatever order the list shows them in.
    const subs = detailCard(page, 'subtasks');
    expect(await subs.locator('> div').first().textContent()).toBe('子任务 · 已完成 1/2');
    expect(await subs.locator('[data-detail-sub] button[title]:nth-child(2)').allTextContents()).toEqual(['收集数据', '画图表']);

    // Typing, then opening a subtask: the typed title and note go to the parent.
    // A click event without a pointer press leaves the fields focused, so the
    // write comes from the switch itself, not from a blur.
    await title.fill('写月报');
    await detailCard(page, 'note').locator('textarea').fill('周五前，附图');
    await subs.locator('[data-detail-sub="3"] button[title="收集数据"]').dispatchEvent('click');
    await expect.poll(() => title.inputValue()).toBe('收集数据');
    const parent = await storedWhen(page, 2, (r) => r.title === '写月报' && r.note === '周五前，附图');
    expect(parent.title).toBe('写月报');
    expect((await stored(page, 3))?.title).toBe('收集数据');

    // A subtask follows its parent's list and has no subtasks of its own.
    expect(await detailCard(page, 'list').textContent()).toBe('所属列表跟随父任务「写月报」打开父任务');
    expect(await detailCard(page, 'subtasks').count()).toBe(0);
    await detailCard(page, 'list').getByText('打开父任务').click();
    await expect.poll(() => title.inputValue()).toBe('写月报');

    // Adding and completing subtasks from the card.
    const input = subs.locator('input[placeholder="添加子任务，回车确认"]');
    await input.fill('   ');
    await input.press('Enter');
    await input.fill('  校对  ');
    await input.press('Enter');
    expect(await input.inputValue()).toBe('');
    await expect.poll(() => subs.locator('[data-detail-sub]').count()).toBe(3);
    await subs.locator('[data-detail-sub="3"] button[title="标记为已完成"]').click();
    await expect.poll(() => subs.locator('> div').first().textContent()).toBe('子任务 · 已完成 2/3');
  });

  it('switches the time on at 23:30 onto tomorrow; clearing the date clears the repeat rule', async () => {
    const { page } = await open(h, '2026-03-10T23:30:00');
    await openTask(page, '写周报');
    const due = detailCard(page, 'due');
    // 写周报 is due on another day: the time switch keeps that day.
    await due.locator('[data-due-row="time"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 2)).toBe('2026-03-12 00:00:00');
    await due.locator('[data-due-row="time"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 2)).toBe('2026-03-12');
    await due.locator('[data-due-row="date"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 2)).toBe(null);
    await due.locator('[data-due-row="date"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 2)).toBe('2026-03-10');
    await due.locator('[data-due-row="time"] [role="switch"]').click();
    await expect.poll(() => dueOf(page, 2)).toBe('2026-03-11 00:00:00');

    await page.evaluate(() => window.__brisklistStore!.getState().select(5));
    const repeat = detailCard(page, 'repeat');
    await expect.poll(() => repeat.locator('[data-repeat-current]').textContent()).toBe('当前：每天 · 完成后自动生成下一次');
    // The picker's clear action: due and rule go in one write.
    await due.locator('button[title="选择日期"]').click();
    await due.getByText('清除日期').click();
    const row = await storedWhen(page, 5, (r) => r.due_at === null);
    expect(row.repeat_rule).toBeNull();
    expect(await repeat.locator('select').inputValue()).toBe('none');
    expect(await repeat.locator('select').isDisabled()).toBe(true);
    expect(await repeat.locator('> div').first().textContent()).toBe('重复（需先设置提醒时间）');
    expect(await due.locator('[data-due-row="time"] [role="switch"]').isDisabled()).toBe(true);
  });

  it('Escape closes the tag menu alone, then the panel; the backdrop closes it too', async () => {
    const { page } = await open(h);
    await openTask(page, '每日站会');
    const tags = detailCard(page, 'tags');
    await tags.locator('[data-tag-add]').click();
    await tags.locator('[data-tag-menu]').waitFor();
    // The focus is on the add button, not in a text field: the page's Escape rule would act.
    await page.keyboard.press('Escape');
    expect(await tags.locator('[data-tag-menu]').count()).toBe(0);
    expect(await page.locator('[data-slide-over="shown"]').count()).toBe(1);
    // The sidebar's search shortcut never lands in one of the panel's fields.
    await page.keyboard.press('Control+f');
    const focusedField = () => page.evaluate(() => document.activeElement?.matches('[data-detail-panel] input') ?? false);
    expect(await focusedField()).toBe(false);
    // Escape typed in the sidebar's search box is the box's own; leaving the box lets it act.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    // Still showing the last task while it slides out, then gone. The text is noted in
    // the page as the slide-out begins: a slow machine may spend the 300 ms of the
    // slide before any read from here arrives.
    await page.evaluate(() => {
      const seen = window as unknown as { __slideOutText?: string };
      const observer = new MutationObserver(() => {
        if (!document.querySelector('[data-slide-over="hidden"]')) return;
        seen.__slideOutText = document.querySelector<HTMLTextAreaElement>('[data-detail-panel] textarea')?.value ?? 'no field';
        observer.disconnect();
      });
      observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-slide-over'] });
    });
    await page.keyboard.press('Escape');
    const slidingOut = await page.waitForFunction(
      () => (window as unknown as { __slideOutText?: string }).__slideOutText ?? false,
    );
    expect(await slidingOut.jsonValue()).toBe('每日站会');
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });

    // A press outside the menu closes it; the chip's X removes the tag.
    await openTask(page, '每日站会');
    await tags.locator('[data-tag-add]').click();
    await panel(page).locator('header span').click();
    expect(await tags.locator('[data-tag-menu]').count()).toBe(0);
    await tags.locator('[data-tag-chip="1"] button[title="移除标签"]').click();
    await expect.poll(() => tags.locator('[data-tag-chip]').count()).toBe(0);

    await page.mouse.click(20, 300);
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    expect(await page.evaluate(() => window.__brisklistStore!.getState().selectedId)).toBeNull();
  });

  it('deletes the task from the footer with an undoable toast', async () => {
    const { page } = await open(h);
    await openTask(page, '写周报');
    await panel(page).getByText('删除（可在通知条撤销）').click();
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    await expect.poll(() => page.getByText('已删除「写周报」（可在回收站恢复）').count()).toBe(1);
    expect(await page.evaluate(() => window.__brisklistStore!.getState().recycleCount)).toBe(3);
  });

  it('never writes an untouched field back over a change made elsewhere', async () => {
    const { page } = await open(h);
    await openTask(page, '写周报');
    // The other window renames the task and rewrites its note while the panel shows it.
    await page.evaluate(() => window.__brisklistStore!.getState().updateTodo(2, { title: '写月报', note: '月底前' }));
    const title = detailCard(page, 'title').locator('textarea');
    await title.click();
    await panel(page).locator('header span').click();
    // Leaving the untouched field shows the stored title instead of writing the old one.
    expect(await title.inputValue()).toBe('写月报');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    // Read after every write the panel could have started on its way out.
    expect(await storedRows(page, 'SELECT title, note FROM todos WHERE id = 2')).toEqual([{ title: '写月报', note: '月底前' }]);
    const row = await stored(page, 2);
    expect([row?.title, row?.note]).toEqual(['写月报', '月底前']);
  });

  it('closes when its task leaves the store and opens again when it comes back', async () => {
    const { page } = await open(h);
    await openTask(page, '每日站会');
    // A reload after the other window deleted the task, and one after it was restored.
    const kept = await page.evaluate(() => {
      const store = window.__brisklistStore!;
      const all = store.getState().todos;
      store.setState({ todos: all.filter((t) => t.id !== 5) });
      return all;
    });
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    expect(await page.evaluate(() => window.__brisklistStore!.getState().selectedId)).toBe(5);
    await page.evaluate((todos) => window.__brisklistStore!.setState({ todos }), kept);
    await detailPanelAtRest(page);
    expect(await detailCard(page, 'title').locator('textarea').inputValue()).toBe('每日站会');
  });

  it('a change of selection cancels the step still pending from the one before', async () => {
    // A paused clock: every frame and timer of the page runs only when the test says so.
    const { page } = await openMainPage(h, {
      statements: rows,
      clock: '2026-03-10T14:20:00',
      pausedClock: true,
      query: '?debug-store',
    });
    const state = () =>
      page.evaluate(() => document.querySelector('[data-slide-over]')?.getAttribute('data-slide-over') ?? 'unmounted');
    const select = (id: number | null) => page.evaluate((id) => window.__brisklistStore!.getState().select(id), id);
    const frame = () => page.clock.runFor(16);

    // Closed and opened again one frame into the slide-in: the new opening waits
    // its own two frames rather than finishing the first one's.
    await select(1);
    await frame();
    expect(await state()).toBe('hidden');
    await select(null);
    await select(1);
    await frame();
    expect(await state()).toBe('hidden');
    await frame();
    expect(await state()).toBe('shown');

    // Closed, opened within the 300 ms of sliding out, and closed again: the layer
    // goes 300 ms after the last closing, not when the first one's timer was due.
    await select(null);
    await page.clock.runFor(100);
    await select(1);
    await frame();
    await frame();
    expect(await state()).toBe('shown');
    await select(null);
    await page.clock.runFor(250);
    expect(await state()).toBe('hidden');
    await page.clock.runFor(60);
    expect(await state()).toBe('unmounted');
  });

  it('draws the flagged card orange and the other one plain, in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      const { page } = await openMainPage(h, {
        statements: [...rows, 'UPDATE todos SET flagged = 1 WHERE id = 1'],
        storage: { 'brisklist-theme': theme },
        query: '?debug-store',
      });
      await openTask(page, '季度总结');
      const colours = (el: Element) => {
        const s = getComputedStyle(el);
        return [s.backgroundColor, s.borderTopColor, s.color];
      };
      /** The colours the given classes give an element of this page, in this theme. */
      const expected = (classes: string) =>
        page.evaluate(
          ({ classes, colours }) => {
            const probe = document.createElement('div');
            probe.className = `border ${classes}`;
            document.body.append(probe);
            const found = new Function('el', `return (${colours})(el)`)(probe) as string[];
            probe.remove();
            return found;
          },
          { classes, colours: colours.toString() },
        );
      const flag = detailCard(page, 'flag');
      const orange = await expected('border-orange-300 bg-orange-50 text-orange-600');
      const plain = await expected('border-slate-200 bg-white text-slate-500');
      expect(orange, theme).not.toEqual(plain);
      expect(await flag.evaluate(colours), theme).toEqual(orange);
      await flag.click();
      await storedWhen(page, 1, (r) => r.flagged === 0);
      await page.mouse.move(0, 0);
      await expect.poll(() => flag.evaluate(colours), { message: theme }).toEqual(plain);
    }
  });

  it('keeps a custom count typed without a pause, and writes what it shows', async () => {
    const { page } = await open(h);
    await openTask(page, '每日站会');
    const repeat = detailCard(page, 'repeat');
    await repeat.locator('select[aria-label="重复"]').selectOption('custom');
    await storedWhen(page, 5, (r) => r.repeat_rule === 'custom:1:d');
    const count = repeat.locator('input[aria-label="重复间隔"]');
    for (const typed of ['25', '30']) {
      await count.selectText();
      await page.keyboard.type(typed);
      expect(await count.inputValue()).toBe(typed);
      const rule = `custom:${typed}:d`;
      expect((await storedWhen(page, 5, (r) => r.repeat_rule === rule)).repeat_rule).toBe(rule);
      expect(await count.inputValue()).toBe(typed);
    }
  });
});

describe('the detail panel on a low window', () => {
  it('opens its date picker in sight, not under the footer', async () => {
    // 768 px of window less the desktop program's 40 px title bar.
    const { page } = await openMainPage(h, {
      statements: rows,
      clock: '2026-03-10T14:20:00',
      context: { viewport: { width: 1280, height: 728 } },
    });
    await openTask(page, '每日站会');
    await detailCard(page, 'due').locator('button[title="选择日期"]').click();
    // The calendar's last button lies inside the panel's scrolling body.
    const today = detailCard(page, 'due').locator('button:text-is("今天")');
    await expect
      .poll(() =>
        today.evaluate((el) => {
          let box = el.parentElement;
          while (box && getComputedStyle(box).overflowY !== 'auto') box = box.parentElement;
          const r = el.getBoundingClientRect();
          const view = box!.getBoundingClientRect();
          return r.top >= view.top && r.bottom <= view.bottom;
        }),
      )
      .toBe(true);
  });
});

describe('typing in the detail panel when the page goes', () => {
  const openNote = async (page: Page, taskTitle = '写周报') => {
    await openTask(page, taskTitle);
    const note = detailCard(page, 'note').locator('textarea');
    const title = detailCard(page, 'title').locator('textarea');
    return { note, title };
  };

  it('keeps the typed title and note through a reload and a closed tab, the caret still in the field', async () => {
    const { page, context } = await open(h);
    const first = await openNote(page);
    await first.title.fill('写月报');
    await first.note.fill('周五前，附图');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('备注');
    await page.reload();
    await page.waitForSelector('[data-quick-add] input');
    await storedWhen(page, 2, (r) => r.title === '写月报' && r.note === '周五前，附图');

    const { note } = await openNote(page, '写月报');
    await note.fill('下周一前');
    await page.close({ runBeforeUnload: true });
    const again = await context.newPage();
    await again.goto(h.baseUrl + '?debug-store');
    await again.waitForSelector('[data-quick-add] input');
    expect((await storedWhen(again, 2, (r) => r.note !== '周五前，附图')).note).toBe('下周一前');
    await expect.poll(() => again.evaluate(() => localStorage.getItem('brisklist-detail-draft'))).toBeNull();
  });

  it('writes the typed text when the page is hidden, and leaves the field as typed', async () => {
    const { page } = await open(h);
    const { note } = await openNote(page);
    await note.fill('周五前，附图');
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect((await storedWhen(page, 2, (r) => r.note !== '周五前')).note).toBe('周五前，附图');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('brisklist-detail-draft'))).toBeNull();
    expect(await note.inputValue()).toBe('周五前，附图');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('备注');
  });

  it('writes a draft left by a page that went before its write, only over the text it was typed on', async () => {
    const { page } = await open(h);
    const draft = (to: string, from: string) => JSON.stringify({ id: 2, note: { from, to } });
    await page.evaluate((d) => localStorage.setItem('brisklist-detail-draft', d), draft('已落下的备注', '周五前'));
    await page.reload();
    await page.waitForSelector('[data-quick-add] input');
    await storedWhen(page, 2, (r) => r.note === '已落下的备注');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('brisklist-detail-draft'))).toBeNull();

    // The task was changed since: the draft is dropped unused.
    await page.evaluate((d) => localStorage.setItem('brisklist-detail-draft', d), draft('旧草稿', '周五前'));
    await page.reload();
    await page.waitForSelector('[data-quick-add] input');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('brisklist-detail-draft'))).toBeNull();
    expect((await stored(page, 2))?.note).toBe('已落下的备注');
  });
});

describe('task images in the detail panel', () => {
  it('adds, previews and removes images; refuses other files and more than 10MB', async () => {
    const { page } = await open(h);
    await openTask(page, '季度总结');
    const images = detailCard(page, 'images');
    const input = images.locator('input[type="file"]');

    await input.setInputFiles(files.write('notes.txt', 'hello'));
    await expect.poll(() => page.getByText('仅支持图片文件').count()).toBe(1);
    await input.setInputFiles(files.write('big.png', paddedPng(10 * 1024 * 1024 + 1)));
    await expect.poll(() => page.getByText('图片不能超过 10MB').count()).toBe(1);
    expect(await images.locator('[data-detail-image]').count()).toBe(0);

    await input.setInputFiles(files.write('dot.png', tinyPng));
    await expect.poll(() => images.locator('[data-detail-image]').count()).toBe(1);
    // Exactly 10MB is still accepted. Storing it is real work, not a wait: the picture
    // and its thumbnail (itself, as it is this small) are 27 MB of text into the in-page
    // database and then the whole database into IndexedDB, which on a loaded machine
    // takes longer than one condition's usual bound.
    await input.setInputFiles(files.write('edge.png', paddedPng(10 * 1024 * 1024)));
    await expect.poll(() => images.locator('[data-detail-image]').count(), { timeout: 3 * conditionWaitMs }).toBe(2);
    expect(await images.locator('img').evaluateAll((els) => els.map((e) => e.getAttribute('alt')))).toEqual([
      'dot.png',
      'edge.png',
    ]);

    // The preview takes Escape alone: the panel stays open under it.
    await images.locator('button[title="查看大图"]').first().click();
    const preview = page.locator('[role="dialog"][aria-label="图片预览"]');
    await preview.waitFor();
    expect(await preview.locator('img').getAttribute('alt')).toBe('dot.png');
    await page.keyboard.press('Escape');
    expect(await preview.count()).toBe(0);
    expect(await page.locator('[data-slide-over="shown"]').count()).toBe(1);

    await images.locator('[data-detail-image]').first().hover();
    await images.locator('button[title="删除图片"]').first().click();
    await expect.poll(() => images.locator('[data-detail-image]').count()).toBe(1);
    await expect.poll(() => page.getByText('已删除图片').count()).toBe(1);
  });
});
