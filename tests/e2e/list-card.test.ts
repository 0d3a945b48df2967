import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';
import { linkSql, listSql, openMainPage, tagSql, todoSql, cardByTitle } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const rows = [
  listSql(1, '工作', 1),
  listSql(2, '生活', 0),
  tagSql(1, '紧急', '#E24B4A'),
  todoSql({ id: 1, title: '季度总结', due: '2026-03-09 18:00:00', priority: 3, note: '记得附上图表', flagged: 1 }),
  todoSql({ id: 2, title: '订机票', due: '2026-03-09', completed: 1, completedAt: '2026-03-09 20:00:00.000' }),
  todoSql({ id: 3, title: '买花', list: 2, priority: 1 }),
  todoSql({ id: 4, title: '收集数据', parent: 1, due: '2026-03-08' }),
  todoSql({ id: 5, title: '画图', parent: 1, completed: 1, completedAt: '2026-03-09 09:00:00.000' }),
  linkSql(1, 1),
  `UPDATE todos SET repeat_rule = 'weekly' WHERE id = 3`,
];

const card = cardByTitle;

describe('task card', () => {
  it('shows the facts of a task in order, with overdue in red and the priority pill', async () => {
    const { page } = await openMainPage(h, { statements: rows, clock: '2026-03-10T09:00:00' });
    const summary = card(page, '季度总结');
    const facts = summary.locator('button[data-drag-ok][title="季度总结"] + div');
    expect(await facts.textContent()).toBe('昨天 18:00 · 已逾期紧急高优先级');
    const due = facts.locator('span', { hasText: '已逾期' });
    const colours = await due.evaluate((el) => {
      const probe = document.createElement('span');
      probe.className = 'text-red-500';
      document.body.append(probe);
      const red = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(el).color, red];
    });
    expect(colours[0]).toBe(colours[1]);
    const pill = facts.locator('span', { hasText: '高优先级' });
    expect(await pill.getAttribute('class')).toContain('text-red-700 bg-red-50');
    expect(await facts.locator('[title="记得附上图表"]').count()).toBe(1);
    expect(await facts.locator('svg.lucide-flag').count()).toBe(1);
    // Subtasks: all listed, completed ones struck through, with their own overdue mark.
    const subs = summary.locator('[data-sub-list] [data-sub-card]');
    expect(await subs.locator('button[data-drag-ok]').allTextContents()).toEqual(['收集数据', '画图']);
    expect(await subs.nth(1).locator('button[data-drag-ok]').getAttribute('class')).toContain('line-through');
    expect(await subs.nth(0).textContent()).toContain('3月8日 · 逾期');
    expect(await card(page, '买花').textContent()).toContain('每周');
    expect(await card(page, '买花').locator('span', { hasText: '低优先级' }).count()).toBe(1);
  });

  it('a tag pill switches to that tag without opening the task; the completed section expands', async () => {
    const { page } = await openMainPage(h, { statements: rows, clock: '2026-03-10T09:00:00' });
    await card(page, '季度总结').locator('[title="查看标签「紧急」的任务"]').click();
    await expect.poll(() => page.locator('h1').textContent()).toBe('紧急');
    expect(await page.locator('[data-task-count]').textContent()).toBe('1 项未完成');
    const selected = await card(page, '季度总结').evaluate((el) => el.className.split(' ').includes('bg-sky-100/70'));
    expect(selected).toBe(false);
  });

  it('lists completed tasks under the section, due grey and without the overdue mark, no clearing in a smart view', async () => {
    const { page } = await openMainPage(h, { statements: rows, clock: '2026-03-10T09:00:00' });
    const toggle = page.locator('[data-completed-toggle]');
    expect(await toggle.textContent()).toBe(' 已完成 1 项');
    await toggle.click();
    const done = card(page, '订机票');
    expect(await done.textContent()).toContain('昨天');
    expect(await done.textContent()).not.toContain('逾期');
    expect(await page.locator('[data-completed-section]').getByText('工作').count()).toBe(1);
    expect(await page.locator('[title="清除当前列表的已完成项"]').count()).toBe(0);
    await toggle.click();
    expect(await page.locator('[data-completed-section]').count()).toBe(0);
  });

  it('completes a task from its circle', async () => {
    const { page } = await openMainPage(h, { statements: rows, clock: '2026-03-10T09:00:00' });
    await card(page, '买花').locator('[title="标记为已完成"]').click();
    await expect.poll(() => page.locator('[data-task-count]').textContent()).toBe('1 项未完成');
  });
});
