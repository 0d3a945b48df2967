// The task column's batch selection: whether it is on, which tasks are chosen,
// and one stable toggle per task so the memoized cards keep their handlers.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { TodoRow } from '../data/backend';
import { useEscapeKey } from '../ui/useEscapeKey';
import type { RowSelection } from './TaskCard';

export function useTaskSelection(todos: TodoRow[]) {
  const [selectMode, setSelectMode] = useState(false);
  const [selectedIds, setSelectedIds] = useState<Set<number>>(() => new Set());

  // Tasks deleted or completed elsewhere (the other window, an undo) must not
  // linger in the selection: it is always read against the live tasks.
  const liveSelected = useMemo(() => {
    if (selectedIds.size === 0) return [];
    const live = new Set(todos.map((t) => t.id));
    return [...selectedIds].filter((id) => live.has(id));
  }, [selectedIds, todos]);

  const leave = useCallback(() => {
    setSelectMode(false);
    setSelectedIds(new Set());
  }, []);
  useEscapeKey(leave, selectMode);

  // One selection toggle per task for the list's life, so the memoized cards are
  // not re-rendered for a fresh handler on every update.
  const toggles = useRef(new Map<number, () => void>());
  const toggleOf = (id: number) => {
    let toggle = toggles.current.get(id);
    if (!toggle) {
      toggle = () =>
        setSelectedIds((prev) => {
          const next = new Set(prev);
          if (next.has(id)) next.delete(id);
          else next.add(id);
          return next;
        });
      toggles.current.set(id, toggle);
    }
    return toggle;
  };

  return {
    selectMode,
    /** The chosen tasks that still exist. */
    liveSelected,
    enter: () => setSelectMode(true),
    leave,
    choose: (ids: number[]) => setSelectedIds(new Set(ids)),
    /** A card's checkbox while selecting; nothing otherwise. */
    selection: (id: number): RowSelection | undefined =>
      selectMode ? { checked: selectedIds.has(id), onToggle: toggleOf(id) } : undefined,
  };
}
