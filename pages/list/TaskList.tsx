import { useCallback, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { ListChecks } from 'lucide-react';
import type { TodoRow } from '../data/backend';
import { dayOffsetText, todayText } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { buildTaskView, type DateGroup, type ListGroup, type TaskViewModel } from '../store/viewModel';
import { ClearCompletedButton } from './ClearCompletedButton';
import { CompletedSection } from './CompletedSection';
import { ContextMenu } from '../ui/ContextMenu';
import { useEscapeKey } from '../ui/useEscapeKey';
import { EmptyState } from './EmptyState';
import { HintBubble } from '../ui/HintBubble';
import { dismissHint, hints } from '../ui/hints';
import { QuickAddBar } from './QuickAddBar';
import { SelectionBar } from './SelectionBar';
import { TaskCard, type RowSelection } from './TaskCard';
import { TaskGroup } from './TaskGroup';
import { buildTaskMenu } from './taskMenu';
import { inPreviewOrder, useDragReorder, type DragReorder } from './useDragReorder';
import { useLatest } from '../ui/useLatest';

interface MenuTarget {
  todo: TodoRow;
  x: number;
  y: number;
}

/** Ids the select-all button takes, in display order. */
export function selectableIdsOf(vm: TaskViewModel): number[] {
  if (vm.mainDone) return [];
  if (vm.dateGroups) return vm.dateGroups.flatMap((g) => g.items.map((t) => t.id));
  if (vm.groups) return vm.groups.flatMap((g) => g.items.map((t) => t.id));
  return vm.activeItems.map((t) => t.id);
}

function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
  } catch {
    // Clipboard refused: nothing to report.
  }
}

export function TaskList() {
  const lists = useTaskStore((s) => s.lists);
  const todos = useTaskStore((s) => s.todos);
  const view = useTaskStore((s) => s.view);
  const search = useTaskStore((s) => s.search);
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  const toggleTodo = useTaskStore((s) => s.toggleTodo);
  const updateTodo = useTaskStore((s) => s.updateTodo);
  const deleteTodo = useTaskStore((s) => s.deleteTodo);
  const reorderTodo = useTaskStore((s) => s.reorderTodo);
  const moveTodoToList = useTaskStore((s) => s.moveTodoToList);
  const select = useTaskStore((s) => s.select);

  const [selectMode, setSelectMode] = useState(false);
  const [selectedIds, setSelectedIds] = useState<Set<number>>(() => new Set());
  const [menuTarget, setMenuTarget] = useState<MenuTarget | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  const vm = useMemo(
    () => buildTaskView(view, lists, todos, search, tags, todoTags),
    [view, lists, todos, search, tags, todoTags],
  );
  const selectableIds = useMemo(() => selectableIdsOf(vm), [vm]);
  const searching = search.trim() !== '';

  // Tasks deleted or completed elsewhere (the other window, an undo) must not
  // linger in the selection: it is always read against the live tasks.
  const liveSelected = useMemo(() => {
    const live = new Set(todos.map((t) => t.id));
    return [...selectedIds].filter((id) => live.has(id));
  }, [selectedIds, todos]);

  const vmRef = useLatest(vm);
  const getContainer = useCallback(() => scrollRef.current, []);
  const drag = useDragReorder({
    selector: '[data-todo-card]',
    getRoot: getContainer,
    getScrollEl: getContainer,
    getOrder: (listId) => {
      const group = vmRef.current.groups?.find((g) => g.list.id === listId);
      return group && group.items.length > 0 ? group.items.map((t) => t.id) : null;
    },
    commit: (dragged, target, position) => runAction(reorderTodo(dragged, target, position)),
    excludeSelector: '[data-sub-card], [data-sub-list]',
  });

  const leaveSelectMode = useCallback(() => {
    setSelectMode(false);
    setSelectedIds(new Set());
  }, []);

  useEscapeKey(leaveSelectMode, selectMode);

  const openMenu = (e: ReactMouseEvent, todo: TodoRow) => {
    e.preventDefault();
    if (drag.dragId !== null) return;
    setMenuTarget({ todo, x: e.clientX, y: e.clientY });
  };

  const selection = (id: number) =>
    selectMode
      ? {
          checked: selectedIds.has(id),
          onToggle: () =>
            setSelectedIds((prev) => {
              const next = new Set(prev);
              if (next.has(id)) next.delete(id);
              else next.add(id);
              return next;
            }),
        }
      : undefined;

  const emptyText = searching ? '没有匹配的待办事项' : '这里还没有待办，在上方输入框快速添加';
  const countText = searching
    ? `搜索到 ${vm.activeItems.length + vm.doneItems.length} 项`
    : vm.mainDone
      ? `${vm.doneItems.length} 项已完成`
      : `${vm.activeItems.length} 项未完成`;

  let body: React.ReactNode = null;
  if (vm.mainDone) {
    body = (
      <ByDay
        groups={vm.dateGroups ?? []}
        cards="completed"
        emptyText={searching ? '没有匹配的待办事项' : '还没有已完成的待办'}
        onCardContextMenu={openMenu}
      />
    );
  } else if (vm.dateGroups) {
    body = <ByDay groups={vm.dateGroups} cards="open" emptyText={emptyText} selection={selection} onCardContextMenu={openMenu} />;
  } else if (vm.groups) {
    body = <OpenByList groups={vm.groups} emptyText={emptyText} drag={drag} selection={selection} onCardContextMenu={openMenu} />;
  }

  return (
    <div className="flex h-full min-w-0 flex-1 flex-col bg-white" data-task-list="">
      <div className="flex items-center gap-3 px-6 pt-5 pb-3">
        <h1 className="truncate text-xl font-semibold text-slate-800">{vm.title}</h1>
        <span className="shrink-0 text-xs text-slate-400" data-task-count="">
          {countText}
        </span>
        <div className="ml-auto flex shrink-0 items-center gap-2">
          <div className="relative">
            <button
              type="button"
              title="批量选择待办，可批量完成或删除"
              aria-pressed={selectMode}
              className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs transition-colors ${
                selectMode ? 'bg-sky-50 text-sky-600' : 'text-slate-400 hover:bg-slate-100 hover:text-slate-600'
              }`}
              onClick={() => {
                dismissHint(hints.batch.id);
                if (selectMode) leaveSelectMode();
                else setSelectMode(true);
              }}
            >
              <ListChecks size={12} /> 多选
            </button>
            <HintBubble {...hints.batch} />
          </div>
          {vm.mainDone && vm.doneItems.length > 0 && (
            <ClearCompletedButton
              title="清除所有列表中的已完成待办，可在底部通知条撤销"
              className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-slate-400 hover:bg-red-50 hover:text-red-500"
            />
          )}
        </div>
      </div>
      {selectMode && (
        <SelectionBar
          selectedIds={liveSelected}
          selectableIds={selectableIds}
          onChange={(ids) => setSelectedIds(new Set(ids))}
          onLeave={leaveSelectMode}
        />
      )}
      <div ref={scrollRef} data-main-scroll="" className="min-h-0 flex-1 overflow-y-auto px-6 pb-8 [overflow-anchor:none]">
        <QuickAddBar />
        <div className="mt-4">{body}</div>
        {vm.showDoneSection && !searching && !vm.mainDone && (
          <CompletedSection items={vm.doneItems} groups={vm.doneGroups} onCardContextMenu={openMenu} />
        )}
      </div>
      {menuTarget && (
        <ContextMenu
          x={menuTarget.x}
          y={menuTarget.y}
          items={buildTaskMenu(menuTarget.todo, lists, {
            toggleTodo: (id) => runAction(toggleTodo(id)),
            updateTodo: (id, patch) => runAction(updateTodo(id, patch)),
            select,
            moveTodoToList: (id, listId) => runAction(moveTodoToList(id, listId)),
            deleteTodo: (id) => runAction(deleteTodo(id)),
            copyText,
            todayText,
            tomorrowText: () => dayOffsetText(1),
          })}
          onClose={() => setMenuTarget(null)}
        />
      )}
    </div>
  );
}

type CardMenuHandler = (e: ReactMouseEvent, todo: TodoRow) => void;
type SelectionOf = (id: number) => RowSelection | undefined;

// The completed view lists done tasks by the day they were completed, with their time and a
// little more room; smart views list open tasks by due day, selectable. Both name each task's
// list and cannot be dragged: the order is the day's order.
const dayCardsLook = {
  completed: { gapClass: 'gap-1.5', showCompletedAt: true },
  open: { gapClass: 'gap-0.5', showCompletedAt: false },
} as const;

function ByDay({
  groups,
  cards,
  emptyText,
  selection,
  onCardContextMenu,
}: {
  groups: DateGroup[];
  cards: keyof typeof dayCardsLook;
  emptyText: string;
  selection?: SelectionOf;
  onCardContextMenu: CardMenuHandler;
}) {
  if (groups.length === 0) return <EmptyState text={emptyText} />;
  const look = dayCardsLook[cards];
  return (
    <div className="flex flex-col gap-5">
      {groups.map((g) => (
        <TaskGroup key={g.label} label={g.label} gapClass={look.gapClass}>
          {g.items.map((todo) => (
            <TaskCard
              key={todo.id}
              todo={todo}
              showList
              showCompletedAt={look.showCompletedAt}
              completedTimeOnly={look.showCompletedAt}
              selection={selection?.(todo.id)}
              onContextMenu={(e) => onCardContextMenu(e, todo)}
            />
          ))}
        </TaskGroup>
      ))}
    </div>
  );
}

/** Open tasks grouped by list; each list is one drag group, keyed by the list's id. */
function OpenByList({
  groups,
  emptyText,
  drag,
  selection,
  onCardContextMenu,
}: {
  groups: ListGroup[];
  emptyText: string;
  drag: DragReorder;
  selection: SelectionOf;
  onCardContextMenu: CardMenuHandler;
}) {
  if (groups.length === 0) return <EmptyState text={emptyText} />;
  return (
    <div className="flex flex-col gap-5">
      {groups.map((g) => (
        <TaskGroup key={g.list.id} label={g.list.name} gapClass="gap-0.5">
          {inPreviewOrder(g.items, drag.preview, g.list.id).map((todo) => (
            <TaskCard
              key={todo.id}
              todo={todo}
              drag={{
                dragging: drag.dragId === todo.id,
                rowProps: drag.makeRowDragProps(todo.id, todo.list_id),
              }}
              selection={selection(todo.id)}
              onContextMenu={(e) => onCardContextMenu(e, todo)}
            />
          ))}
        </TaskGroup>
      ))}
    </div>
  );
}
