// The store's reads: everything at once, and the thumbnails as a map.
import * as repo from '../data';
import type { LoadedData, ThumbMap } from './types';

/** The four reads of a reload, issued together. */
export async function loadAll(): Promise<LoadedData> {
  const [lists, todos, tags, todoTags] = await Promise.all([
    repo.getLists(),
    repo.getAllTodos(),
    repo.getTags(),
    repo.getAllTodoTags(),
  ]);
  return { lists, todos, tags, todoTags };
}

export async function loadThumbs(): Promise<ThumbMap> {
  const map: Record<number, repo.ThumbItem[]> = {};
  for (const group of await repo.getAllThumbs()) map[group.todo_id] = group.items;
  return map;
}

/** The bin's size by a count: reading its rows only to count them cost a whole bin per action. */
export function readRecycleCount(): Promise<number> {
  return repo.countDeletedTodos();
}

/** The map with one task's entry replaced; an empty entry is dropped. */
export function withThumbs(map: ThumbMap, todoId: number, items: repo.ThumbItem[]): ThumbMap {
  const next: Record<number, repo.ThumbItem[]> = { ...map };
  if (items.length > 0) next[todoId] = items;
  else delete next[todoId];
  return next;
}
