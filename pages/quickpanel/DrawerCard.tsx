// The card of the quick panel: header, quick input, the rows of the chosen
// view and the footer. Every change goes through the page's store, which writes,
// reloads and tells the main window.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { CalendarClock, CircleCheck, ExternalLink, PanelRightClose, Pin, PinOff } from 'lucide-react';
import type { TodoRow } from '../data';
import { dayOffsetText, nowText, todayText } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { pressedKey } from '../ui/keys';
import { useKeyboardFocus } from '../ui/useKeyboardFocus';
import { ContextMenu } from '../ui/ContextMenu';
import { DrawerRow } from './DrawerRow';
import {
  drawerLists,
  drawerMenuItems,
  listViewRows,
  loadDrawerView,
  storeDrawerView,
  submitQuickAdd,
  viewFromKey,
  viewKeyOf,
  type DrawerRowActions,
  type DrawerView,
} from './drawerContent';

/** How often the card looks at the clock: today's rows and the red overdue labels follow it. */
const clockTickMs = 60_000;

export interface DrawerCardProps {
  pinned: boolean;
  onTogglePin(): void;
  onCollapse(): void;
  /** Hands over to the main window, at a task when given one. */
  onOpenMain(id?: number): void;
  /** Whether the quick input holds the keyboard: a window without the keyboard has none. */
  onTyping(typing: boolean): void;
  onMenuOpen(open: boolean): void;
}

const iconButton =
  'flex h-6 w-6 shrink-0 items-center justify-center rounded-md text-slate-400 hover:bg-slate-100 hover:text-slate-600';

function Empty({ children }: { children: ReactNode }) {
  return <div className="pt-6 text-center text-[12px] text-slate-400">{children}</div>;
}

export function DrawerCard({ pinned, onTogglePin, onCollapse, onOpenMain, onTyping, onMenuOpen }: DrawerCardProps) {
  const ready = useTaskStore((s) => s.ready);
  const lists = useTaskStore((s) => s.lists);
  const todos = useTaskStore((s) => s.todos);
  const thumbs = useTaskStore((s) => s.thumbs);

  const [view, setView] = useState<DrawerView>(() => loadDrawerView([]));
  const [quickText, setQuickText] = useState('');
  const [quickListId, setQuickListId] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ todo: TodoRow; x: number; y: number } | null>(null);
  const [now, setNow] = useState(nowText);
  const viewChosen = useRef(false);
  const quickInput = useKeyboardFocus<HTMLInputElement>(onTyping);

  // A stored list view comes back once the lists are known, if the list still exists.
  useEffect(() => {
    if (!ready || viewChosen.current) return;
    viewChosen.current = true;
    setView(loadDrawerView(lists.map((l) => l.id)));
  }, [ready, lists]);

  useEffect(() => {
    const timer = setInterval(() => setNow(nowText()), clockTickMs);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => onMenuOpen(menu !== null), [menu, onMenuOpen]);

  const content = useMemo(() => drawerLists(todos, lists, now), [todos, lists, now]);
  const viewKey = viewKeyOf(view);
  const targetListId = view.type === 'list' ? view.id : quickListId;

  const selectView = (key: string) => {
    const next = viewFromKey(key);
    viewChosen.current = true;
    setView(next);
    setQuickListId(null);
    storeDrawerView(next);
  };

  const quickAdd = () =>
    submitQuickAdd(quickText, targetListId, {
      addTodo: (title, listId) => useTaskStore.getState().addTodo(title, { listId }),
      showError: (message) => useTaskStore.getState().showToast({ message }),
      setText: setQuickText,
    });

  const onQuickKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (pressedKey(e) !== 'Enter') return;
    e.preventDefault();
    quickAdd();
  };

  const actions: DrawerRowActions = {
    toggle: (todo) => runAction(useTaskStore.getState().toggleTodo(todo.id)),
    setFlag: (todo, flagged) => runAction(useTaskStore.getState().updateTodo(todo.id, { flagged })),
    setDue: (todo, due) => runAction(useTaskStore.getState().updateTodo(todo.id, { due_at: due })),
    openDetail: (todo) => onOpenMain(todo.id),
    remove: (todo) => runAction(useTaskStore.getState().deleteTodo(todo.id)),
  };

  const rows = (items: TodoRow[]) => (
    <div className="flex flex-col gap-0.5">
      {items.map((todo) => (
        <DrawerRow
          key={todo.id}
          todo={todo}
          subtaskCount={content.subtaskCounts.get(todo.id) ?? 0}
          hasImages={(thumbs[todo.id]?.length ?? 0) > 0}
          onComplete={actions.toggle}
          onOpen={actions.openDetail}
          onMenu={(t, e) => setMenu({ todo: t, x: e.clientX, y: e.clientY })}
        />
      ))}
    </div>
  );

  const body = () => {
    if (view.type === 'list') {
      const items = listViewRows(todos, view.id);
      return items.length ? rows(items) : <Empty>该列表暂无未完成待办</Empty>;
    }
    if (view.key === 'overdue') {
      return content.overdueList.length ? rows(content.overdueList) : <Empty>没有逾期任务</Empty>;
    }
    if (view.key === 'all') {
      if (!content.allGroups.length) return <Empty>没有未完成的待办</Empty>;
      return content.allGroups.map(({ list, items }) => (
        <div key={list.id}>
          <div className="mt-1.5 mb-1 text-[11px] text-slate-400">{list.name}</div>
          {rows(items)}
        </div>
      ));
    }
    return (
      <>
        {content.overdueCount > 0 && (
          <button
            type="button"
            data-drawer-overdue-link=""
            title="查看全部逾期任务"
            className="mb-1 flex items-center text-[11px] text-red-500 hover:text-red-600"
            onClick={() => selectView('smart:overdue')}
          >
            <CalendarClock size={12} />
            {` 逾期 ${content.overdueCount} 条，点击查看`}
          </button>
        )}
        {!content.dueList.length && !content.recentList.length ? (
          <Empty>今天没有到期待办</Empty>
        ) : (
          <>
            {rows(content.dueList)}
            {content.recentList.length > 0 && (
              <>
                <div className="mt-3 mb-1 text-[11px] text-slate-400">最近添加</div>
                {rows(content.recentList)}
              </>
            )}
          </>
        )}
      </>
    );
  };

  return (
    <div
      data-drawer-card=""
      className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-l-xl border-y-2 border-l-2 border-slate-200 bg-white text-slate-700 shadow-[0_0_18px_rgb(15_23_42/0.08)]"
    >
      <div className="flex items-center gap-1.5 border-b border-slate-100 px-3 py-2">
        <span className="shrink-0 text-[13px] font-medium">素笺</span>
        <select
          data-drawer-view=""
          title="切换面板显示的视图"
          value={viewKey}
          className="min-w-0 flex-1 rounded-md bg-transparent text-[11px] text-slate-600 outline-none"
          onChange={(e) => selectView(e.target.value)}
        >
          <option value="smart:all">智能视图 · 全部</option>
          <option value="smart:today">智能视图 · 今日</option>
          <option value="smart:overdue">智能视图 · 逾期</option>
          {lists.map((l) => (
            <option key={l.id} value={`list:${l.id}`}>
              {`列表 · ${l.name}`}
            </option>
          ))}
          {view.type === 'list' && !lists.some((l) => l.id === view.id) && <option value={viewKey} hidden />}
        </select>
        <button
          type="button"
          data-drawer-pin=""
          title={pinned ? '取消常驻（移开自动收起）' : '常驻显示（不自动收起）'}
          aria-pressed={pinned}
          className={iconButton}
          onClick={onTogglePin}
        >
          {pinned ? <Pin size={14} className="text-sky-500" /> : <PinOff size={14} />}
        </button>
        <button type="button" title="打开完整应用" className={iconButton} onClick={() => onOpenMain()}>
          <ExternalLink size={14} />
        </button>
        <button type="button" data-drawer-collapse="" title="收起 (Esc)" className={iconButton} onClick={onCollapse}>
          <PanelRightClose size={14} />
        </button>
      </div>
      {!ready ? (
        <div className="pt-6 text-center text-[12px] text-slate-400">正在加载数据…</div>
      ) : (
        <>
          <div className="flex items-center gap-2 border-b border-slate-100 px-3 py-2.5">
            <input
              ref={quickInput}
              type="text"
              data-drawer-quick=""
              value={quickText}
              placeholder="速记一条待办，回车添加"
              className="min-w-0 flex-1 bg-transparent text-[12px] text-slate-800 outline-none placeholder:text-slate-400"
              onChange={(e) => setQuickText(e.target.value)}
              onKeyDown={onQuickKey}
            />
            <label className="flex shrink-0 items-center gap-1 text-[11px] text-slate-400">
              记入
              <select
                data-drawer-target=""
                title="选择这条速记记入哪个列表"
                value={targetListId === null ? '' : String(targetListId)}
                className="max-w-24 rounded-md bg-transparent text-[11px] text-slate-600 outline-none"
                onChange={(e) => setQuickListId(e.target.value === '' ? null : Number(e.target.value))}
              >
                {targetListId === null && <option value="">默认列表</option>}
                {lists.map((l) => (
                  <option key={l.id} value={String(l.id)}>
                    {l.name}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div data-drawer-body="" className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
            {body()}
          </div>
          <button
            type="button"
            data-drawer-footer=""
            className="flex w-full shrink-0 items-center justify-center border-t border-slate-100 py-2 text-[11px] text-slate-400 hover:bg-slate-100 hover:text-sky-600"
            onClick={() => onOpenMain()}
          >
            <CircleCheck size={11} />
            {' 打开完整应用查看全部'}
          </button>
        </>
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={drawerMenuItems(menu.todo, actions, { today: todayText(), tomorrow: dayOffsetText(1) })}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}
