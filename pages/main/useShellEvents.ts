import { useEffect } from 'react';
import { inShell, listen, type UnlistenFn } from '../shell/core';
import { onDataChanged, reloadOnDataChanged, runAction, smartViewTitles, useTaskStore, type SmartViewKey } from '../store';

/** Payload of "jump-todo": the task id as text; anything that is not a number is ignored. */
export function jumpTarget(payload: unknown): number | null {
  const id = Number(payload);
  return Number.isFinite(id) ? id : null;
}

/** Payload of "jump-view": a smart view's key; anything else is ignored. */
export function jumpViewTarget(payload: unknown): SmartViewKey | null {
  return typeof payload === 'string' && Object.hasOwn(smartViewTitles, payload) ? (payload as SmartViewKey) : null;
}

/**
 * Inside the desktop program: follows the other window's changes, and the requests
 * to open a task (the quick panel, a reminder's click) or a view (a summary reminder's
 * click). A plain browser has no other window.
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
          listen<unknown>('jump-view', (e) => {
            const key = jumpViewTarget(e.payload);
            if (key !== null) useTaskStore.getState().setView({ type: 'smart', key });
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
