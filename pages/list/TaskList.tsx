// The main window's task column: header, selection bar, quick add, the view's tasks
// in groups, the completed section and the task menu.
//
// Design: a windowed column
// - The column below the quick-add bar is one flat run of rows (listRows: group
//   labels, cards, the empty box, the completed section's bar, labels and cards),
//   laid out by @tanstack/react-virtual. Only the rows near the visible part are in
//   the page, each absolutely placed at its offset; rows never shown count with an
//   estimate until they are measured. A group's rows still sit inside the group's
//   own element ("data-group"), and the expanded section inside "data-completed-section".
// - Rows are placed with `top`, never with a transform, so the drag engine and FLIP
//   keep the row's transform to themselves. The engine gets the rows' places from
//   the virtualizer (`measure`), since most of a long group is not in the page, and
//   the dragged card (and the card last pressed, whose subtask rows may be dragged)
//   is kept mounted however far the list scrolls.
// - Why windowing rather than rendering in chunks at idle time: measured with the
//   release build in Debian's chromium with 10,000 open tasks (bench/browser.bench.sh),
//   rendering every card took 9.9 s to the first card (18× the empty start) and kept
//   10,000 cards, each with its own subtask drag engine and window listeners, in the
//   page; every update then went over all of them (typing 122 ms, the menu 1.2 s,
//   completing a task 4.3 s, a scrolled screen 188 ms). Chunked rendering would only
//   move that work behind the first card and leave every later update and the memory
//   as they were. Windowed, with some 20 cards in the page: the first card 480 ms
//   against 355 ms empty (1.35×), typing 16 ms, the menu 27 ms, completing 47 ms, a
//   scrolled screen 27 ms (same machine, same load). Cards are memoized, so an update
//   re-renders only the cards whose task changed.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { defaultRangeExtractor, useVirtualizer, type Range, type VirtualItem } from '@tanstack/react-virtual';
import { ListChecks } from 'lucide-react';
import type { TodoRow } from '../data/backend';
import { runAction, useTaskStore } from '../store';
import { buildTaskView, type TaskViewModel } from '../store/viewModel';
import { ClearCompletedButton } from './ClearCompletedButton';
import { CompletedBar } from './CompletedBar';
import { EmptyState } from './EmptyState';
import { HintBubble } from '../ui/bound/HintBubble';
import { dismissHint, hints } from '../ui/bound/hints';
import { QuickAddBar } from './QuickAddBar';
import { SelectionBar } from './SelectionBar';
import { TaskCard } from './TaskCard';
import { buildColumnRows, cardIndexOf, estimateRow, type CardLook, type ColumnRow, type RowBlock } from './listRows';
import { TaskMenu, useTaskMenu } from './TaskMenu';
import { useDragReorder, type RowGeometry } from './useDragReorder';
import { useTaskSelection } from './useTaskSelection';
import { useLatest } from '../ui/useLatest';
import { recheckPlaces } from '../ui/useSteadyClick';

/** Rows rendered beyond each end of the visible part, so a quick scroll rarely shows a gap. */
const windowOverscanRows = 8;

/** Ids the select-all button takes, in display order. */
export function selectableIdsOf(vm: TaskViewModel): number[] {
  if (vm.mainDone) return [];
  if (vm.dateGroups) return vm.dateGroups.flatMap((g) => g.items.map((t) => t.id));
  if (vm.groups) return vm.groups.flatMap((g) => g.items.map((t) => t.id));
  return vm.activeItems.map((t) => t.id);
}

export function TaskList() {
  const lists = useTaskStore((s) => s.lists);
  const todos = useTaskStore((s) => s.todos);
  const view = useTaskStore((s) => s.view);
  const search = useTaskStore((s) => s.search);
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  const reorderTodo = useTaskStore((s) => s.reorderTodo);

  const { selectMode, liveSelected, enter, leave, choose, selection } = useTaskSelection(todos);
  const scrollRef = useRef<HTMLDivElement>(null);

  const vm = useMemo(
    () => buildTaskView(view, lists, todos, search, tags, todoTags),
    [view, lists, todos, search, tags, todoTags],
  );
  const selectableIds = useMemo(() => selectableIdsOf(vm), [vm]);
  const searching = search.trim() !== '';
  const showCompleted = useTaskStore((s) => s.showCompleted);

  const vmRef = useLatest(vm);
  const getContainer = useCallback(() => scrollRef.current, []);
  const measureRef = useRef<(order: number[]) => RowGeometry | null>(() => null);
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
    measure: (order) => measureRef.current(order),
  });

  const emptyText = searching ? '没有匹配的待办事项' : '这里还没有待办，在上方输入框快速添加';
  const { blocks, rows } = useMemo(
    () =>
      buildColumnRows(vm, {
        searching,
        showCompleted,
        preview: drag.preview,
        emptyText,
        doneEmptyText: searching ? '没有匹配的待办事项' : '还没有已完成的待办',
      }),
    [vm, searching, showCompleted, drag.preview, emptyText],
  );
  const cardIndex = useMemo(() => cardIndexOf(rows), [rows]);

  // The column is windowed: only the rows near the visible part are in the page.
  const quickAddRef = useRef<HTMLDivElement>(null);
  const columnRef = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const column = columnRef.current;
    const bar = quickAddRef.current;
    if (!column || !bar) return;
    const update = () => setScrollMargin(column.offsetTop);
    update();
    const observer = new ResizeObserver(update);
    observer.observe(bar);
    return () => observer.disconnect();
  }, []);
  // Cards are memoized and do not re-render when the rows above them change; their
  // completion circles still have to notice that they moved under the pointer.
  useLayoutEffect(recheckPlaces);

  // The card last pressed stays in the page: a drag of it or of one of its subtask
  // rows must outlive the scrolling that carries the card out of sight.
  const pressedCardId = useRef<number | null>(null);
  const dragId = drag.dragId;
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const shown = new Set(indexes);
      for (const id of [dragId, pressedCardId.current]) {
        const i = id === null ? undefined : cardIndex.placeOf(id);
        if (i !== undefined) shown.add(i);
      }
      return shown.size === indexes.length ? indexes : [...shown].sort((a, b) => a - b);
    },
    [dragId, cardIndex],
  );
  const virtualizer = useVirtualizer<HTMLDivElement, HTMLDivElement>({
    count: rows.length,
    getScrollElement: getContainer,
    estimateSize: useCallback((i: number) => estimateRow(rows[i]), [rows]),
    getItemKey: useCallback((i: number) => rows[i].key, [rows]),
    overscan: windowOverscanRows,
    scrollMargin,
    rangeExtractor,
    initialRect: { width: 0, height: window.innerHeight },
  });
  // Written during render, not through useLatest: the drag engine's layout effect
  // runs before any effect declared here and re-bases the held row with this
  // render's rows, so the function must already be current by then.
  measureRef.current = (order) => {
    const el = scrollRef.current;
    if (!el) return null;
    const top = el.getBoundingClientRect().top;
    const tops = new Map<number, number>();
    const heights = new Map<number, number>();
    const places = cardIndex.placesOf();
    for (const id of order) {
      const i = places.get(id);
      const m = i === undefined ? undefined : virtualizer.measurementsCache[i];
      if (i === undefined || !m) return null;
      const pad = rows[i].padTop;
      tops.set(id, top + m.start + pad);
      heights.set(id, m.size - pad);
    }
    return { tops, heights };
  };

  // Each block wraps its shown rows, so a group's cards stay inside the group's element.
  const shownBlocks: { block: RowBlock; items: VirtualItem[] }[] = [];
  for (const item of virtualizer.getVirtualItems()) {
    const row = rows[item.index];
    if (!row) continue;
    const last = shownBlocks[shownBlocks.length - 1];
    if (last && last.block === blocks[row.block]) last.items.push(item);
    else shownBlocks.push({ block: blocks[row.block], items: [item] });
  }

  const dragIdNow = useLatest(drag.dragId);
  const menu = useTaskMenu(dragIdNow);

  const countText = searching
    ? `搜索到 ${vm.activeItems.length + vm.doneItems.length} 项`
    : vm.mainDone
      ? `${vm.doneItems.length} 项已完成`
      : `${vm.activeItems.length} 项未完成`;

  const renderRow = (row: ColumnRow) => {
    switch (row.kind) {
      case 'label':
        return <div className="pb-1 text-xs text-slate-400">{row.text}</div>;
      case 'empty':
        return <EmptyState text={row.text} />;
      case 'doneBar':
        return <CompletedBar count={row.count} expanded={row.expanded} />;
      case 'card':
        return renderCard(row.todo, row.look);
    }
  };

  const renderCard = (todo: TodoRow, look: CardLook) => {
    const onContextMenu = menu.openerOf(todo);
    switch (look) {
      case 'list':
        return (
          <TaskCard
            todo={todo}
            drag={{ dragging: drag.dragId === todo.id, rowProps: drag.makeRowDragProps(todo.id, todo.list_id) }}
            selection={selection(todo.id)}
            onContextMenu={onContextMenu}
          />
        );
      case 'dayOpen':
        return <TaskCard todo={todo} showList selection={selection(todo.id)} onContextMenu={onContextMenu} />;
      case 'dayDone':
        return <TaskCard todo={todo} showList showCompletedAt completedTimeOnly onContextMenu={onContextMenu} />;
      case 'done':
        return <TaskCard todo={todo} onContextMenu={onContextMenu} />;
    }
  };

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
                if (selectMode) leave();
                else enter();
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
      {selectMode && <SelectionBar selectedIds={liveSelected} selectableIds={selectableIds} onChange={choose} onLeave={leave} />}
      <div
        ref={scrollRef}
        data-main-scroll=""
        className="relative min-h-0 flex-1 overflow-y-auto px-6 pb-8 [overflow-anchor:none]"
        onPointerDownCapture={(e) => {
          const card = (e.target as Element).closest('[data-todo-id]:not([data-sub-card])');
          if (card) pressedCardId.current = Number(card.getAttribute('data-todo-id'));
        }}
      >
        <div ref={quickAddRef}>
          <QuickAddBar />
        </div>
        <div ref={columnRef} className="relative mt-4" style={{ height: virtualizer.getTotalSize() }}>
          {shownBlocks.map(({ block, items }) => (
            <div
              key={block.key}
              className="absolute inset-x-0 top-0"
              {...(block.kind === 'group' ? { 'data-group': block.label } : {})}
              {...(block.kind === 'done' && showCompleted ? { 'data-completed-section': '' } : {})}
            >
              {items.map((item) => {
                const row = rows[item.index];
                return (
                  <div
                    key={row.key}
                    data-index={item.index}
                    ref={virtualizer.measureElement}
                    className={`absolute inset-x-0 ${row.faded ? 'opacity-70' : ''}`}
                    style={{ top: item.start - scrollMargin, paddingTop: row.padTop }}
                  >
                    {renderRow(row)}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
      {menu.target && <TaskMenu target={menu.target} onClose={menu.close} />}
    </div>
  );
}
