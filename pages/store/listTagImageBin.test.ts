// Lists, tags, images and the recycle bin as the store drives them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import { installStorage, readyStore, seedFixture } from './testSupport';

beforeEach(() => installStorage());
afterEach(() => {
  vi.restoreAllMocks();
  repo.setDbForTests(null);
});

describe('removeList', () => {
  it('does nothing while one list is held, or for the default list in "move" mode', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().removeList(f.inbox, 'move');
    expect(store.getState().lists).toHaveLength(2);
    store.setState({ lists: store.getState().lists.slice(0, 1) });
    await store.getState().removeList(f.work, 'cascade');
    expect(await repo.getLists()).toHaveLength(2);
  });

  it('"cascade" of the viewed list: tasks to the bin, view to "all", selection cleared; undo brings both back', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().setView({ type: 'list', id: f.work });
    store.getState().select(f.other);
    await store.getState().removeList(f.work, 'cascade');
    let s = store.getState();
    expect(s.view).toEqual({ type: 'smart', key: 'all' });
    expect(s.selectedId).toBeNull();
    expect(s.lists.map((l) => l.name)).toEqual(['我的待办']);
    expect(s.todos.find((t) => t.id === f.other)).toBeUndefined();
    expect(s.recycleCount).toBe(2); // its live task and the one binned before
    expect(s.toast?.message).toBe('已删除列表「工作」');

    await s.toast!.undo!();
    s = store.getState();
    expect(s.lists.map((l) => l.name)).toEqual(['我的待办', '工作']);
    expect(s.todos.find((t) => t.id === f.other)?.list_id).toBe(f.work);
    expect(s.recycleCount).toBe(1); // the task binned before the deletion stays there
    expect(s.view).toEqual({ type: 'smart', key: 'all' });
  });

  it('"move" into the default list keeps the view of another list; undo returns the list empty', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().setView({ type: 'list', id: f.inbox });
    store.getState().select(f.parent);
    await store.getState().removeList(f.work, 'move');
    let s = store.getState();
    expect(s.view).toEqual({ type: 'list', id: f.inbox });
    expect(s.selectedId).toBeNull();
    expect(s.todos.find((t) => t.id === f.other)?.list_id).toBe(f.inbox);
    await s.toast!.undo!();
    s = store.getState();
    expect(s.lists).toHaveLength(2);
    expect(s.todos.filter((t) => t.list_id === f.work)).toEqual([]);
  });
});

describe('tags', () => {
  it('without a colour a new tag takes the palette in turn, the ninth the first colour again', async () => {
    await seedFixture(); // one tag already
    const store = await readyStore();
    for (let i = 2; i <= 9; i++) await store.getState().addTag(` 标签${i} `);
    await store.getState().addTag('  ');
    await store.getState().addTag('自选', '#123456');
    const tags = store.getState().tags;
    expect(tags.map((t) => t.name).slice(1, 3)).toEqual(['标签2', '标签3']);
    expect(tags.slice(1).map((t) => t.color)).toEqual([...repo.tagPalette.slice(1), repo.tagPalette[0], '#123456']);
  });

  it('toggleTodoTag twice leaves the links as they were', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const before = store.getState().todoTags;
    await store.getState().toggleTodoTag(f.parent, f.tag);
    expect(store.getState().todoTags.some((l) => l.todo_id === f.parent)).toBe(false);
    await store.getState().toggleTodoTag(f.parent, f.tag);
    expect(store.getState().todoTags).toEqual(before);
  });

  it.each([
    { ids: [1], after: { type: 'smart', key: 'all' } },
    { ids: [1, 2], after: { type: 'tags', ids: [2] } },
    { ids: [2], after: { type: 'tags', ids: [2] } },
  ])('removing tag 1 from the tags view $ids leaves $after', async ({ ids, after }) => {
    await seedFixture(); // tag 1
    const store = await readyStore();
    await store.getState().addTag('第二'); // tag 2
    store.getState().setView({ type: 'tags', ids });
    await store.getState().removeTag(1);
    expect(store.getState().view).toEqual(after);
    expect(store.getState().todoTags).toEqual([]);
    expect(store.getState().tags.map((t) => t.id)).toEqual([2]);
  });

  it('updateTag renames and recolours', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().updateTag(f.tag, { name: '家里', color: '#E24B4A' });
    expect(store.getState().tags[0]).toMatchObject({ name: '家里', color: '#E24B4A' });
  });
});

describe('images', () => {
  it('adding an image appends its thumbnail in place; removing it and undoing puts it back in its place', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const otherThumbs = { ...store.getState().thumbs };
    const small = 'data:image/png;base64,SMALL'; // not decodable in node: kept as its own thumbnail
    await store.getState().addTodoImage(f.other, 'b.png', small);
    const s = store.getState();
    const added = s.images[0];
    expect(s.images.map((i) => [i.file_name, i.data, i.thumb])).toEqual([['b.png', small, small]]);
    expect(s.thumbs).toEqual({ ...otherThumbs, [f.other]: [{ id: added.id, src: small }] });

    await store.getState().removeTodoImage(f.image);
    expect(store.getState().thumbs[f.parent]).toBeUndefined();
    expect(store.getState().toast?.message).toBe('已删除图片');
    await store.getState().toast!.undo!();
    expect(store.getState().thumbs[f.parent]).toEqual([{ id: f.image, src: 'data:image/png;base64,TTTT' }]);
    expect(store.getState().images.map((i) => [i.id, i.sort_order])).toEqual([[f.image, 1]]);
  });

  it('removing an image that is gone shows no toast', async () => {
    await seedFixture();
    const store = await readyStore();
    await store.getState().removeTodoImage(9999);
    expect(store.getState().toast).toBeNull();
  });

  it('the preview shows the full image with its name, and a deleted image changes nothing', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().openImagePreview(f.image);
    expect(store.getState().preview).toEqual({ src: 'data:image/png;base64,AAAA', name: '图片预览' });
    await store.getState().openImagePreview(f.image, 'a.png');
    expect(store.getState().preview?.name).toBe('a.png');
    await store.getState().openImagePreview(9999, 'x');
    expect(store.getState().preview?.name).toBe('a.png');
    store.getState().closePreview();
    expect(store.getState().preview).toBeNull();
  });
});

describe('recycle bin', () => {
  it('restoring a subtask whose parent is binned restores the parent with all its subtasks', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().deleteTodo(f.parent);
    await store.getState().openRecycle();
    expect(store.getState().deletedItems.map((t) => t.id)).toEqual(expect.arrayContaining([f.parent, f.child, f.binned]));
    await store.getState().restoreFromBin(f.child);
    const s = store.getState();
    expect(s.toast).toEqual({ message: '父任务在回收站，已一并恢复到原列表' });
    expect(s.todos.map((t) => t.id)).toEqual(expect.arrayContaining([f.parent, f.child]));
    expect(s.deletedItems.map((t) => t.id)).toEqual([f.binned]);
    expect(s.recycleCount).toBe(1);
  });

  it('restoring a subtask whose parent is live restores it alone', async () => {
    const f = await seedFixture();
    const second = await repo.createTodo(f.inbox, '第二步', { parent_id: f.parent });
    await repo.softDeleteTodo(second);
    const store = await readyStore();
    await store.getState().restoreFromBin(second);
    expect(store.getState().toast).toEqual({ message: '已恢复到原列表' });
    expect(store.getState().todos.find((t) => t.id === second)?.deleted_at).toBeNull();
  });

  it('restoring and purging re-read the thumbnails the other window may have changed', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    // Added behind this store's back, as the other window would.
    const image = await repo.addImage(f.binned, 'b.png', 'data:b', 'data:tb');
    await store.getState().restoreFromBin(f.binned);
    expect(store.getState().thumbs[f.binned]).toEqual([{ id: image, src: 'data:tb' }]);
    await store.getState().deleteTodo(f.parent);
    expect(store.getState().thumbs[f.parent]).toHaveLength(1);
    await store.getState().purgeFromBin(f.parent);
    expect(store.getState().thumbs[f.parent]).toBeUndefined();
  });

  it('restoring a row purged meanwhile says so and drops it from the dialog', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().openRecycle();
    await repo.purgeTodo(f.binned); // by the other window
    await store.getState().restoreFromBin(f.binned);
    expect(store.getState()).toMatchObject({
      toast: { message: '该待办已被彻底删除，无法恢复' },
      deletedItems: [],
      recycleCount: 0,
    });
  });

  it('emptying the bin takes a live subtask of a binned parent with its parent', async () => {
    const f = await seedFixture();
    await repo.softDeleteTodo(f.parent);
    await repo.restoreSoftDeleted(f.child); // the subtask alone came back
    const store = await readyStore();
    await store.getState().emptyBin();
    expect(store.getState().todos.map((t) => t.id)).not.toContain(f.child);
    expect(await repo.getTodo(f.child)).toBeUndefined();
  });

  it('purging and emptying delete for good; the dialog stays open and empty', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().deleteTodo(f.parent); // has the image
    await store.getState().openRecycle();
    await store.getState().purgeFromBin(f.binned);
    expect(store.getState().toast).toEqual({ message: '已彻底删除' });
    expect(await repo.getTodo(f.binned)).toBeUndefined();
    await store.getState().emptyBin();
    const s = store.getState();
    expect(s).toMatchObject({ recycleOpen: true, deletedItems: [], recycleCount: 0, toast: { message: '回收站已清空' } });
    expect(s.thumbs[f.parent]).toBeUndefined();
    expect(await repo.getTodo(f.child)).toBeUndefined();
    store.getState().closeRecycle();
    expect(store.getState()).toMatchObject({ recycleOpen: false, deletedItems: [] });
  });
});
