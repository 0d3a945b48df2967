// The main window's left column. Its collapsed state lives in the store (and so
// in local storage); why it is collapsed lives here, in `nextCollapseState`'s two
// flags, because only this component sees the window's width change. Each section
// (search, views, lists, tags, the bottom row) is a component of its own.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { countSmartViews, useTaskStore } from '../store';
import { SettingsDialog } from './SettingsDialog';
import { SidebarFooter } from './SidebarFooter';
import { SidebarLists } from './SidebarLists';
import { SidebarSearch } from './SidebarSearch';
import { SidebarTags } from './SidebarTags';
import { SidebarViews } from './SidebarViews';
import { toggleSidebarEvent } from './TitleBar';
import { useEscapeKey } from '../ui/useEscapeKey';
import { useFocusTrap } from '../ui/useFocusTrap';
import { useOpenCounts } from './sidebarParts';
import { nextCollapseState, overlayQuery, type CollapseEvent, type CollapseState } from './sidebarLayout';

function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => window.matchMedia?.(query).matches ?? false);
  useEffect(() => {
    const mq = window.matchMedia?.(query);
    if (!mq) return;
    const onChange = () => setMatches(mq.matches);
    onChange();
    mq.addEventListener('change', onChange);
    return () => mq.removeEventListener('change', onChange);
  }, [query]);
  return matches;
}

export function Sidebar() {
  const todos = useTaskStore((s) => s.todos);
  const todoTags = useTaskStore((s) => s.todoTags);
  const collapsed = useTaskStore((s) => s.sidebarCollapsed);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const narrow = useMediaQuery(overlayQuery);
  const overlay = narrow && !collapsed;
  const layout = useRef<CollapseState>({ collapsed, autoCollapsed: false, userExpanded: false });
  const asideRef = useRef<HTMLElement>(null);
  useFocusTrap(asideRef, overlay);

  const apply = useCallback((event: CollapseEvent) => {
    const before = layout.current.collapsed;
    layout.current = nextCollapseState(layout.current, event);
    if (layout.current.collapsed !== before) useTaskStore.getState().setSidebarCollapsed(layout.current.collapsed);
  }, []);

  useEffect(() => {
    const onToggle = () => apply({ type: 'toggle', width: window.innerWidth });
    const onResize = () => apply({ type: 'resize', width: window.innerWidth });
    onResize();
    window.addEventListener(toggleSidebarEvent, onToggle);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener(toggleSidebarEvent, onToggle);
      window.removeEventListener('resize', onResize);
    };
  }, [apply]);

  const closeOverlay = useCallback(() => apply({ type: 'closeOverlay' }), [apply]);
  useEscapeKey(closeOverlay, overlay && !settingsOpen);

  const counts = useMemo(() => countSmartViews(todos), [todos]);
  const { listCounts, tagCounts } = useOpenCounts(todos, todoTags);

  const onAsideClick = (e: MouseEvent<HTMLElement>) => {
    if (overlay && e.target instanceof Element && e.target.closest('[data-nav]')) apply({ type: 'closeOverlay' });
  };

  return (
    <>
      {overlay && <div className="absolute inset-0 z-30 bg-slate-900/25" data-sidebar-backdrop="" onClick={closeOverlay} />}
      <aside
        ref={asideRef}
        tabIndex={overlay ? -1 : undefined}
        data-sidebar={collapsed ? 'collapsed' : overlay ? 'overlay' : 'expanded'}
        onClick={onAsideClick}
        className={`flex shrink-0 flex-col border-r border-slate-200 outline-none transition-[width] duration-150 ${
          overlay
            ? 'absolute inset-y-0 left-0 z-40 w-60 bg-slate-50 shadow-lg dark:bg-slate-900'
            : `bg-slate-50 ${collapsed ? 'w-[52px]' : 'w-60'}`
        }`}
      >
        <SidebarSearch collapsed={collapsed} onExpand={() => apply({ type: 'expand' })} />
        <div className={`sidebar-scroll min-h-0 flex-1 overflow-y-auto pb-4 ${collapsed ? 'px-1' : 'px-3'}`}>
          <SidebarViews collapsed={collapsed} counts={counts} />
          <SidebarLists collapsed={collapsed} listCounts={listCounts} />
          <SidebarTags collapsed={collapsed} tagCounts={tagCounts} />
        </div>
        <SidebarFooter collapsed={collapsed} onOpenSettings={() => setSettingsOpen(true)} />
        {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      </aside>
    </>
  );
}
