import { describe, expect, it } from 'vitest';
import { listRow, todoRow } from '../data/testRows';
import type { TaskViewModel } from '../store/viewModel';
import { buildColumnRows, columnGaps, type ColumnInput } from './listRows';

function vmOf(patch: Partial<TaskViewModel>): TaskViewModel {
  return {
    title: 'v',
    groups: null,
    doneGroups: null,
    dateGroups: null,
    mainDone: false,
    activeItems: [],
    doneItems: [],
    showDoneSection: false,
    ...patch,
  };
}

const input: ColumnInput = { searching: false, showCompleted: false, preview: null, emptyText: 'E', doneEmptyText: 'D' };

/** Rows as short texts: kind, what it shows, the space above it and the block it sits in. */
function describeRows(vm: TaskViewModel, over: Partial<ColumnInput> = {}): string[] {
  const { blocks, rows } = buildColumnRows(vm, { ...input, ...over });
  return rows.map((r) => {
    const what =
      r.kind === 'card' ? `${r.todo.id}/${r.look}` : r.kind === 'doneBar' ? `${r.count}${r.expanded ? '+' : ''}` : r.text;
    return `${r.kind}:${what}@${r.padTop}${r.faded ? '~' : ''} ${blocks[r.block].kind}:${blocks[r.block].label}`;
  });
}

describe('task column rows', () => {
  const work = listRow({ id: 1, name: '工作', is_default: 1 });
  const home = listRow({ id: 2, name: '生活' });
  const groups = [
    { list: work, items: [todoRow({ id: 1 }), todoRow({ id: 2 })] },
    { list: home, items: [todoRow({ id: 3, list_id: 2 })] },
  ];

  it('lays list groups out with their labels, the gaps of the column and the completed bar', () => {
    const vm = vmOf({
      groups,
      activeItems: [todoRow({ id: 1 }), todoRow({ id: 2 }), todoRow({ id: 3, list_id: 2 })],
      doneItems: [todoRow({ id: 9, list_id: 1, completed: 1 })],
      showDoneSection: true,
    });
    expect(describeRows(vm)).toEqual([
      'label:工作@0 group:工作',
      'card:1/list@0 group:工作',
      `card:2/list@${columnGaps.betweenCards} group:工作`,
      `label:生活@${columnGaps.betweenGroups} group:生活`,
      'card:3/list@0 group:生活',
      `doneBar:1@${columnGaps.aboveDoneBar} done:`,
    ]);
  });

  it('shows a group in the drag preview order, and the expanded section dimmed under its list labels', () => {
    const doneGroups = [
      { list: work, items: [todoRow({ id: 8, list_id: 1, completed: 1 })] },
      { list: home, items: [todoRow({ id: 9, list_id: 2, completed: 1 })] },
    ];
    const vm = vmOf({
      groups: [groups[0]],
      doneGroups,
      doneItems: [todoRow({ id: 8, list_id: 1, completed: 1 }), todoRow({ id: 9, list_id: 2, completed: 1 })],
      showDoneSection: true,
    });
    expect(describeRows(vm, { showCompleted: true, preview: { key: 1, order: [2, 1] } })).toEqual([
      'label:工作@0 group:工作',
      'card:2/list@0 group:工作',
      `card:1/list@${columnGaps.betweenCards} group:工作`,
      `doneBar:2+@${columnGaps.aboveDoneBar} done:`,
      `label:工作@${columnGaps.aboveDoneItems}~ done:`,
      'card:8/done@0~ done:',
      `label:生活@${columnGaps.betweenDoneGroups}~ done:`,
      'card:9/done@0~ done:',
    ]);
  });

  it.each([
    [
      'a search hides the completed section',
      vmOf({ groups: [], doneItems: [todoRow({ id: 9, list_id: 1, completed: 1 })], showDoneSection: true }),
      { searching: true },
      ['empty:E@0 empty:'],
    ],
    [
      'the completed view by day',
      vmOf({
        mainDone: true,
        dateGroups: [
          { label: '今天', items: [todoRow({ id: 5, list_id: 1, completed: 1 }), todoRow({ id: 6, list_id: 1, completed: 1 })] },
        ],
      }),
      {},
      ['label:今天@0 group:今天', 'card:5/dayDone@0 group:今天', `card:6/dayDone@${columnGaps.betweenDoneDayCards} group:今天`],
    ],
    ['an empty completed view', vmOf({ mainDone: true, dateGroups: [] }), {}, ['empty:D@0 empty:']],
    [
      'open tasks by due day',
      vmOf({ dateGroups: [{ label: '明天', items: [todoRow({ id: 4 })] }] }),
      {},
      ['label:明天@0 group:明天', 'card:4/dayOpen@0 group:明天'],
    ],
  ] as const)('%s', (_name, vm, over, expected) => {
    expect(describeRows(vm, over)).toEqual(expected);
  });
});
