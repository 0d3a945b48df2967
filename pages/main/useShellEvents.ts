import { useEffect } from 'react';
import { inShell, listen, type UnlistenFn } from '../shell/core';
import { onDataChanged, reloadOnDataChanged, runAction, useTaskStore } from '../store';

/** Payload of "jump-todo": the task id as text; anything that is not a number is ignored. */
export function jumpTarget(payload: unknown): number | null {
  const id = Number(payload);
  return Number.isFinite(id) ? id : null;
}

/**
 * Inside the desktop program: follows the other window's changes, and the requests
 * to open a task (the quick panel, a reminder's click). A plain browser has no other
 * window.
 */
export function useShellEvents(): void {
  useEffect(() => {
    if (!inShell()) return;
    let removed = false;
    const offs: UnlistenFn[] = [];
    void (async () => {
      try {
        const registered = await Promise.allSettled([
          listen<unknown>('jump-todo', (e) => {
            const id = jumpTarget(e.payload);
            if (id !== null) useTaskStore.getState().jumpToTodo(id);
          }),
          onDataChanged((options) => {
            reloadOnDataChanged(() => runAction(useTaskStore.getState().refreshAll(options ?? undefined)));
          }),
        ]);
        for (const r of registered) {
          if (r.status !== 'fulfilled') continue;
          if (removed) r.value();
          else offs.push(r.value);
        }
      } catch {
        // Without the event facility the page simply does not follow the other window.
      }
    })();
    return () => {
      removed = true;
      for (const off of offs) off();
    };
  }, []);
}
