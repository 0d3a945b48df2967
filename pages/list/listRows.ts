// The task column below the quick-add bar as one flat run of rows, for the
// windowed list (TaskList): group labels, cards, the empty box and the completed
// section's bar, its labels and its cards. Each row knows the block it belongs to
// (a group, the empty box, the completed section), so the page can still wrap a
// group's cards in its own element, and the space above it, so the rows can be
// stacked by measured height alone.
import type { TodoRow } from '../data/backend';
import type { TaskViewModel } from '../store/viewModel';
import { inPreviewOrder, type DragPreview } from './useDragReorder';

/** How a card is shown: dragged within its list, by due day, by completion day, or in the completed section. */
export type CardLook = 'list' | 'dayOpen' | 'dayDone' | 'done';

export type BlockKind = 'group' | 'empty' | 'done';

export interface RowBlock {
  key: string;
  kind: BlockKind;
  /** The group's label ("data-group"). */
  label: string;
}

interface RowBase {
  key: string;
  block: number;
  /** Space above the row, px: the gaps of the column's layout. */
  padTop: number;
  /** Rows of the expanded completed section are dimmed. */
  faded: boolean;
}

export type ColumnRow =
  | (RowBase & { kind: 'label'; text: string })
  | (RowBase & { kind: 'card'; todo: TodoRow; look: CardLook })
  | (RowBase & { kind: 'empty'; text: string })
  | (RowBase & { kind: 'doneBar'; count: number; expanded: boolean });

export interface ColumnRows {
  blocks: RowBlock[];
  rows: ColumnRow[];
}

/** Gaps of the column, px. */
export const columnGaps = {
  betweenGroups: 20,
  betweenCards: 2,
  betweenDoneDayCards: 6,
  aboveDoneBar: 12,
  aboveDoneItems: 8,
  betweenDoneGroups: 16,
} as const;

/** First guesses of row heights before a row was ever shown, px. */
export const rowEstimates: Record<ColumnRow['kind'], number> = {
  label: 20,
  card: 62,
  empty: 100,
  doneBar: 20,
};

/** A card with its title alone, no line of facts below it (TaskFacts), px. */
export const bareCardEstimate = 45;

/**
 * Whether a card shows no line of facts, as far as its row tells: a task just
 * added from quick add usually has none. Guessed right, the new card is placed
 * once; guessed wrong, its measurement moves the rows below it and renders the
 * column again before the frame, and once more when the size is reported. Tags,
 * images and subtasks are not in the row: a card that has them is measured as
 * any other.
 */
function looksBare(row: Extract<ColumnRow, { kind: 'card' }>): boolean {
  const t = row.todo;
  // Cards by day show their list, completed ones by day their completion.
  if (row.look !== 'list' && row.look !== 'done') return false;
  return !t.due_at && !t.flagged && !(t.priority > 0) && !t.note && !t.repeat_rule;
}

export function estimateRow(row: ColumnRow): number {
  if (row.kind === 'card' && looksBare(row)) return row.padTop + bareCardEstimate;
  return row.padTop + rowEstimates[row.kind];
}

export interface ColumnInput {
  searching: boolean;
  /** The store's `showCompleted`: the completed section is expanded. */
  showCompleted: boolean;
  /** The drag engine's preview: its list group is shown in the preview's order. */
  preview: DragPreview | null;
  emptyText: string;
  doneEmptyText: string;
}

type CardRow = Extract<ColumnRow, { kind: 'card' }>;

/**
 * The card row last made for each task row. The rows are built again after every
 * re-read, and the store keeps the task rows that did not change (store/stableRows.ts),
 * so with 10,000 tasks nearly every card row of a rebuild equals one made before:
 * giving that one again spares a new object and its key text for each of them.
 */
const cardRows = new WeakMap<TodoRow, CardRow>();

function cardRow(todo: TodoRow, block: number, look: CardLook, padTop: number, faded: boolean): CardRow {
  const made = cardRows.get(todo);
  if (made && made.block === block && made.look === look && made.padTop === padTop && made.faded === faded) return made;
  const row: CardRow = { kind: 'card', key: `card:${todo.id}`, block, todo, look, padTop, faded };
  cardRows.set(todo, row);
  return row;
}

class RowsBuilder {
  blocks: RowBlock[] = [];
  rows: ColumnRow[] = [];

  block(key: string, kind: BlockKind, label = ''): number {
    this.blocks.push({ key, kind, label });
    return this.blocks.length - 1;
  }

  /** A labelled group: the label, then its cards `gap` apart. */
  group(key: string, label: string, items: TodoRow[], look: CardLook, gap: number, labelPad: number, faded = false) {
    const block = this.block(key, 'group', label);
    this.rows.push({ kind: 'label', key: `label:${key}`, block, text: label, padTop: labelPad, faded });
    items.forEach((todo, i) => this.rows.push(cardRow(todo, block, look, i === 0 ? 0 : gap, faded)));
  }
}

export function buildColumnRows(vm: TaskViewModel, input: ColumnInput): ColumnRows {
  const b = new RowsBuilder();
  const empty = (text: string) => {
    const block = b.block('empty', 'empty');
    b.rows.push({ kind: 'empty', key: 'empty', block, text, padTop: 0, faded: false });
  };
  const groupPad = (i: number) => (i === 0 ? 0 : columnGaps.betweenGroups);

  if (vm.mainDone) {
    const groups = vm.dateGroups ?? [];
    if (groups.length === 0) empty(input.doneEmptyText);
    groups.forEach((g, i) => b.group(`day:${g.label}`, g.label, g.items, 'dayDone', columnGaps.betweenDoneDayCards, groupPad(i)));
  } else if (vm.dateGroups) {
    if (vm.dateGroups.length === 0) empty(input.emptyText);
    vm.dateGroups.forEach((g, i) => b.group(`day:${g.label}`, g.label, g.items, 'dayOpen', columnGaps.betweenCards, groupPad(i)));
  } else if (vm.groups) {
    if (vm.groups.length === 0) empty(input.emptyText);
    vm.groups.forEach((g, i) =>
      b.group(
        `list:${g.list.id}`,
        g.list.name,
        inPreviewOrder(g.items, input.preview, g.list.id),
        'list',
        columnGaps.betweenCards,
        groupPad(i),
      ),
    );
  }

  if (vm.showDoneSection && !input.searching && !vm.mainDone && vm.doneItems.length > 0) {
    const expanded = input.showCompleted;
    const block = b.block('done', 'done');
    b.rows.push({
      kind: 'doneBar',
      key: 'done-bar',
      block,
      count: vm.doneItems.length,
      expanded,
      padTop: columnGaps.aboveDoneBar,
      faded: false,
    });
    if (expanded) {
      const card = (todo: TodoRow, padTop: number): ColumnRow => cardRow(todo, block, 'done', padTop, true);
      if (vm.doneGroups && vm.doneGroups.length > 0) {
        vm.doneGroups.forEach((g, gi) => {
          const labelPad = gi === 0 ? columnGaps.aboveDoneItems : columnGaps.betweenDoneGroups;
          b.rows.push({ kind: 'label', key: `done-label:${g.list.id}`, block, text: g.list.name, padTop: labelPad, faded: true });
          g.items.forEach((todo, i) => b.rows.push(card(todo, i === 0 ? 0 : columnGaps.betweenCards)));
        });
      } else {
        vm.doneItems.forEach((todo, i) => b.rows.push(card(todo, i === 0 ? columnGaps.aboveDoneItems : columnGaps.betweenCards)));
      }
    }
  }
  return { blocks: b.blocks, rows: b.rows };
}

/**
 * Where cards sit among the rows. Most renders ask for one or two cards (the one
 * being dragged, the one last pressed), which a scan finds without building
 * anything; a drag that measures a whole group asks through a map, built once.
 */
export interface CardIndex {
  placeOf(id: number): number | undefined;
  placesOf(): ReadonlyMap<number, number>;
}

export function cardIndexOf(rows: readonly ColumnRow[]): CardIndex {
  let places: Map<number, number> | null = null;
  return {
    placeOf(id) {
      const i = rows.findIndex((row) => row.kind === 'card' && row.todo.id === id);
      return i < 0 ? undefined : i;
    },
    placesOf() {
      if (!places) {
        const map = new Map<number, number>();
        rows.forEach((row, i) => {
          if (row.kind === 'card') map.set(row.todo.id, i);
        });
        places = map;
      }
      return places;
    },
  };
}
