import { useEffect } from 'react';
import { useTaskStore } from '../store';
import { isTypingTarget } from '../ui/isTypingTarget';
import { isCtrlLetter, pressedKey } from '../ui/keys';

/** Page-internal event the sidebar answers by opening its new-list field. */
export const newListEvent = 'bl:new-list';

function focusSidebarSearch(): void {
  // The detail panel is an aside too; with the sidebar collapsed (no search box)
  // its fields must not catch the shortcut.
  document.querySelector<HTMLInputElement>('aside:not([data-slide-panel]) input')?.focus();
}

/** The window-wide keys of the main page; the first matching rule wins. */
export function useMainShortcuts(): void {
  const selectedId = useTaskStore((s) => s.selectedId);
  const search = useTaskStore((s) => s.search);
  const select = useTaskStore((s) => s.select);
  const setSearch = useTaskStore((s) => s.setSearch);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = pressedKey(e);
      if (isCtrlLetter(e, 'f')) {
        e.preventDefault();
        focusSidebarSearch();
      } else if (key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTypingTarget(e.target)) {
        e.preventDefault();
        focusSidebarSearch();
      } else if (isCtrlLetter(e, 'n')) {
        e.preventDefault();
        window.dispatchEvent(new CustomEvent(newListEvent));
      } else if (key === 'Escape' && !isTypingTarget(e.target)) {
        if (selectedId !== null) select(null);
        else if (search !== '') setSearch('');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [selectedId, search, select, setSearch]);
}
