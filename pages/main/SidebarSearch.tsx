// The sidebar's search box: it follows a search changed elsewhere (Escape clears
// it), and the store follows it once typing pauses. Collapsed, a button that
// expands the sidebar and focuses the box.
import { useCallback, useEffect, useState } from 'react';
import { Search } from 'lucide-react';
import { useTaskStore } from '../store';
import { searchDebounceMs, searchFocusDelayMs } from './sidebarLayout';

declare global {
  interface Window {
    /** The expanded sidebar's search box, for focusing it from elsewhere; null while it does not exist. */
    __searchRef?: HTMLInputElement | null;
  }
}

export function SidebarSearch({ collapsed, onExpand }: { collapsed: boolean; onExpand(): void }) {
  const search = useTaskStore((s) => s.search);
  const setSearch = useTaskStore((s) => s.setSearch);
  const [text, setText] = useState(search);
  const [searchSeen, setSearchSeen] = useState(search);

  // The box follows a search changed elsewhere (Escape clears it) ...
  if (search !== searchSeen) {
    setSearchSeen(search);
    setText(search);
  }
  // ... and the store follows the box once typing pauses.
  useEffect(() => {
    if (text === search) return;
    const timer = window.setTimeout(() => setSearch(text), searchDebounceMs);
    return () => window.clearTimeout(timer);
  }, [text, search, setSearch]);

  useEffect(() => () => void (window.__searchRef = null), []);
  const searchRef = useCallback((el: HTMLInputElement | null) => {
    window.__searchRef = el;
  }, []);

  const expandForSearch = () => {
    onExpand();
    window.setTimeout(() => window.__searchRef?.focus(), searchFocusDelayMs);
  };

  return (
    <div className={`py-3 ${collapsed ? 'px-2' : 'px-3'}`}>
      {collapsed ? (
        <button
          type="button"
          title="搜索（点击展开侧栏并聚焦）"
          onClick={expandForSearch}
          className="flex h-8 w-full items-center justify-center rounded-lg text-slate-400 hover:bg-slate-200/50"
        >
          <Search size={13} />
        </button>
      ) : (
        <label className="flex items-center gap-2 rounded-lg border border-slate-200 bg-white px-2.5 py-1.5 focus-within:ring-2 focus-within:ring-sky-200">
          <Search size={13} className="shrink-0 text-slate-400" />
          <input
            ref={searchRef}
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder="搜索（Ctrl+F 或 /）"
            className="min-w-0 flex-1 bg-transparent text-[13px] text-slate-700 outline-none"
          />
        </label>
      )}
    </div>
  );
}
