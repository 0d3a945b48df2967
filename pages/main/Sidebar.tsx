// The main window's left column. Its collapsed state lives in the store (and so
// in local storage); why it is collapsed lives here, in `nextCollapseState`'s two
// flags, because only this component sees the window's width change.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import {
  AlarmClock,
  CalendarClock,
  CalendarDays,
  ChartColumn,
  CircleCheck,
  Flag,
  Inbox,
  Monitor,
  Moon,
  Plus,
  Search,
  Settings,
  Sun,
  Trash2,
  type LucideIcon,
} from 'lucide-react';
import { countSmartViews, runAction, useTaskStore, type SmartViewKey, type Theme } from '../store';
import { HintBubble } from '../ui/bound/HintBubble';
import { dismissHint, hints } from '../ui/bound/hints';
import { CountBadge, type BadgeTone } from './CountBadge';
import { InlineField } from './InlineField';
import { SettingsDialog } from './SettingsDialog';
import { SidebarListItem } from './SidebarListItem';
import { SidebarTagItem } from './SidebarTagItem';
import { toggleSidebarEvent } from './TitleBar';
import { useEscapeKey } from '../ui/useEscapeKey';
import { useFocusTrap } from '../ui/useFocusTrap';
import { newListEvent } from './useMainShortcuts';
import {
  nextCollapseState,
  overlayQuery,
  searchDebounceMs,
  searchFocusDelayMs,
  type CollapseEvent,
  type CollapseState,
} from './sidebarLayout';

declare global {
  interface Window {
    /** The expanded sidebar's search box, for focusing it from elsewhere; null while it does not exist. */
    __searchRef?: HTMLInputElement | null;
  }
}

const smartViews: ReadonlyArray<{ key: SmartViewKey; name: string; icon: LucideIcon }> = [
  { key: 'all', name: '全部', icon: Inbox },
  { key: 'today', name: '今天', icon: CalendarDays },
  { key: 'upcoming', name: '计划', icon: CalendarClock },
  { key: 'flagged', name: '旗标', icon: Flag },
  { key: 'overdue', name: '逾期', icon: AlarmClock },
  { key: 'completed', name: '已完成', icon: CircleCheck },
];

const themeButtons: Readonly<Record<Theme, { title: string; icon: LucideIcon }>> = {
  light: { title: '亮色模式 · 点击切换暗色（再点跟随系统）', icon: Moon },
  dark: { title: '暗色模式 · 点击切换为跟随系统', icon: Sun },
  system: { title: '跟随系统配色 · 点击切换亮色', icon: Monitor },
};

const countTitle = (name: string, n: number) => (n === 0 ? name : `${name} · ${n} 条`);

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

interface NavButtonProps {
  collapsed: boolean;
  current: boolean;
  icon: LucideIcon;
  name: string;
  title?: string;
  onClick(): void;
  badge?: ReactNode;
  danger?: boolean;
  attrs?: Record<string, string>;
}

function NavButton({ collapsed, current, icon: Icon, name, title, onClick, badge, danger = false, attrs }: NavButtonProps) {
  const tone = current
    ? 'bg-sky-100 font-medium text-sky-700'
    : `${danger ? 'text-red-600 dark:text-red-400' : 'text-slate-700'} hover:bg-slate-200/50`;
  const iconTone = current ? 'text-sky-600' : danger ? 'text-red-500' : 'text-slate-400';
  return (
    <button
      type="button"
      data-nav=""
      {...attrs}
      title={title}
      onClick={onClick}
      className={`flex h-9 w-full items-center gap-2 rounded-lg text-[13px] ${collapsed ? 'justify-center' : 'px-2'} ${tone}`}
    >
      <Icon size={15} className={`shrink-0 ${iconTone}`} />
      {!collapsed && (
        <>
          <span className="min-w-0 flex-1 truncate text-left">{name}</span>
          {badge}
        </>
      )}
    </button>
  );
}

export function Sidebar() {
  const lists = useTaskStore((s) => s.lists);
  const todos = useTaskStore((s) => s.todos);
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  const view = useTaskStore((s) => s.view);
  const search = useTaskStore((s) => s.search);
  const theme = useTaskStore((s) => s.theme);
  const recycleOpen = useTaskStore((s) => s.recycleOpen);
  const recycleCount = useTaskStore((s) => s.recycleCount);
  const collapsed = useTaskStore((s) => s.sidebarCollapsed);
  const { setView, setSearch, addList, addTag, toggleTheme, openRecycle, closeRecycle } = useTaskStore.getState();

  const [text, setText] = useState(search);
  const [searchSeen, setSearchSeen] = useState(search);
  const [newListOpen, setNewListOpen] = useState(false);
  const [newTagOpen, setNewTagOpen] = useState(false);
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
    const onNewList = () => setNewListOpen(true);
    onResize();
    window.addEventListener(toggleSidebarEvent, onToggle);
    window.addEventListener('resize', onResize);
    window.addEventListener(newListEvent, onNewList);
    return () => {
      window.removeEventListener(toggleSidebarEvent, onToggle);
      window.removeEventListener('resize', onResize);
      window.removeEventListener(newListEvent, onNewList);
    };
  }, [apply]);

  const closeOverlay = useCallback(() => apply({ type: 'closeOverlay' }), [apply]);
  useEscapeKey(closeOverlay, overlay && !settingsOpen);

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

  const counts = useMemo(() => countSmartViews(todos), [todos]);
  const { listCounts, tagCounts } = useMemo(() => {
    const listCounts = new Map<number, number>();
    const openIds = new Set<number>();
    for (const t of todos) {
      if (t.parent_id !== null || t.completed !== 0) continue;
      openIds.add(t.id);
      listCounts.set(t.list_id, (listCounts.get(t.list_id) ?? 0) + 1);
    }
    const tagCounts = new Map<number, number>();
    for (const link of todoTags) {
      if (openIds.has(link.todo_id)) tagCounts.set(link.tag_id, (tagCounts.get(link.tag_id) ?? 0) + 1);
    }
    return { listCounts, tagCounts };
  }, [todos, todoTags]);
  const defaultList = useMemo(() => {
    const marked = lists.find((l) => l.is_default === 1);
    const chosen =
      marked ?? lists.reduce<(typeof lists)[number] | undefined>((low, l) => (!low || l.id < low.id ? l : low), undefined);
    return chosen ? { id: chosen.id, name: chosen.name } : null;
  }, [lists]);

  const expandForSearch = () => {
    apply({ type: 'expand' });
    window.setTimeout(() => window.__searchRef?.focus(), searchFocusDelayMs);
  };
  const onAsideClick = (e: MouseEvent<HTMLElement>) => {
    if (overlay && e.target instanceof Element && e.target.closest('[data-nav]')) apply({ type: 'closeOverlay' });
  };
  const commitNew = (add: (name: string) => Promise<void>, close: () => void) => (value: string) => {
    close();
    const name = value.trim();
    if (name) runAction(add(name));
  };

  const smartTone = (key: SmartViewKey, current: boolean): BadgeTone => {
    if (key === 'overdue' && counts.overdue > 0) return 'danger';
    if (key === 'today' && counts.today > 0) return 'info';
    return current ? 'active' : 'muted';
  };
  const ThemeIcon = themeButtons[theme].icon;
  const heading = (label: string) => !collapsed && <div className="mt-3 mb-1 px-2 text-[11px] text-slate-400">{label}</div>;
  const addButton = (label: string, title: string, open: () => void, attr: string) => (
    <button
      type="button"
      {...{ [attr]: '' }}
      title={title}
      onClick={open}
      className={`flex h-9 w-full items-center gap-2 rounded-lg text-[13px] text-sky-600 hover:bg-slate-200/50 ${collapsed ? 'justify-center' : 'px-2'}`}
    >
      <Plus size={14} />
      {!collapsed && label}
    </button>
  );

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

        <div className={`sidebar-scroll min-h-0 flex-1 overflow-y-auto pb-4 ${collapsed ? 'px-1' : 'px-3'}`}>
          {heading('智能视图')}
          {smartViews.map(({ key, name, icon }) => {
            const current = view.type === 'smart' && view.key === key;
            const n = counts[key];
            return (
              <NavButton
                key={key}
                collapsed={collapsed}
                current={current}
                icon={icon}
                name={name}
                title={collapsed ? countTitle(name, n) : undefined}
                danger={key === 'overdue' && counts.overdue > 0}
                attrs={{ 'data-smart-view': key }}
                badge={<CountBadge n={n} tone={smartTone(key, current)} />}
                onClick={() => setView({ type: 'smart', key })}
              />
            );
          })}
          <div className="mt-1">
            <NavButton
              collapsed={collapsed}
              current={view.type === 'stats'}
              icon={ChartColumn}
              name="统计"
              title={collapsed ? '统计' : '任务完成率、趋势与分布统计'}
              attrs={{ 'data-stats-entry': '' }}
              onClick={() => setView({ type: 'stats' })}
            />
          </div>
          <div className="relative mt-1">
            <NavButton
              collapsed={collapsed}
              current={recycleOpen}
              icon={Trash2}
              name="回收站"
              title={collapsed ? countTitle('回收站', recycleCount) : '已删除任务可在此恢复，30 天后自动清除'}
              attrs={{ 'data-recycle-entry': '' }}
              badge={<CountBadge n={recycleCount} />}
              onClick={() => {
                dismissHint('recycle');
                if (useTaskStore.getState().recycleOpen) closeRecycle();
                else runAction(openRecycle());
              }}
            />
            <HintBubble {...hints.recycle} />
          </div>

          {heading('我的列表')}
          {lists.map((l) => (
            <SidebarListItem
              key={l.id}
              id={l.id}
              name={l.name}
              collapsed={collapsed}
              count={listCounts.get(l.id) ?? 0}
              current={view.type === 'list' && view.id === l.id}
              defaultList={defaultList}
              listCount={lists.length}
            />
          ))}
          {newListOpen ? (
            <InlineField
              placeholder="列表名称，回车确认"
              className="my-1 h-8 w-full"
              onCommit={commitNew(addList, () => setNewListOpen(false))}
              onCancel={() => setNewListOpen(false)}
            />
          ) : (
            addButton('新建列表', collapsed ? '新建列表（Ctrl+N）' : '快捷键 Ctrl+N', () => setNewListOpen(true), 'data-new-list')
          )}

          {heading('标签')}
          {tags.map((t) => (
            <SidebarTagItem
              key={t.id}
              tag={t}
              collapsed={collapsed}
              count={tagCounts.get(t.id) ?? 0}
              selected={view.type === 'tags' && view.ids.includes(t.id)}
            />
          ))}
          {newTagOpen ? (
            <InlineField
              placeholder="标签名称，回车确认"
              className="my-1 h-8 w-full"
              onCommit={commitNew(addTag, () => setNewTagOpen(false))}
              onCancel={() => setNewTagOpen(false)}
            />
          ) : (
            addButton('新建标签', '新建标签', () => setNewTagOpen(true), 'data-new-tag')
          )}
          {!collapsed && tags.length > 1 && view.type === 'tags' && (
            <div className="mt-1 px-2 text-[11px] text-slate-400" data-tag-note="">
              已选 {view.ids.length} 个标签，同时满足才显示（与关系），点击标签可增减
            </div>
          )}
        </div>

        <div
          className={`flex gap-1 border-t border-slate-200 py-3 ${collapsed ? 'flex-col items-center px-1' : 'items-center px-3'}`}
        >
          <div className={`relative ${collapsed ? '' : 'flex-1'}`}>
            <button
              type="button"
              data-settings-button=""
              title="外观、数据备份、云同步等设置"
              onClick={() => {
                dismissHint('settings');
                setSettingsOpen(true);
              }}
              className={`flex h-8 items-center gap-2 rounded-lg text-[13px] text-slate-600 hover:bg-slate-200/50 ${
                collapsed ? 'w-8 justify-center' : 'w-full px-2'
              }`}
            >
              <Settings size={14} className="text-slate-400" />
              {!collapsed && '设置'}
            </button>
            <HintBubble {...hints.settings} />
          </div>
          <button
            type="button"
            data-theme-button={theme}
            title={themeButtons[theme].title}
            onClick={toggleTheme}
            className="flex h-8 w-8 items-center justify-center rounded-lg text-slate-400 hover:bg-slate-200/50 hover:text-slate-600"
          >
            <ThemeIcon size={14} />
          </button>
        </div>
        {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      </aside>
    </>
  );
}
