import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TodoPatch } from '../store';
import { draftOf, draftPatch, readDraft, typedWriter, type TypedFor } from './typedDraft';

const task = { id: 7, title: '写周报', note: '周五前' };

describe("the detail panel's draft of typed text", () => {
  it.each([
    { typed: { title: '  写月报 ' }, draft: { id: 7, title: { from: '写周报', to: '写月报' } } },
    { typed: { title: '   ' }, draft: null },
    { typed: { title: '写周报', note: '周五前' }, draft: null },
    { typed: { note: '' }, draft: { id: 7, note: { from: '周五前', to: '' } } },
    {
      typed: { title: '写月报', note: '附图' },
      draft: { id: 7, title: { from: '写周报', to: '写月报' }, note: { from: '周五前', to: '附图' } },
    },
  ])('holds what leaving the fields would write: $typed', ({ typed, draft }) => {
    expect(draftOf(task, typed)).toEqual(draft);
  });

  it('is written only over the text it was typed on', () => {
    const draft = draftOf(task, { title: '写月报', note: '附图' })!;
    expect(draftPatch(task, draft)).toEqual({ title: '写月报', note: '附图' });
    // Written already, or changed elsewhere meanwhile: nothing, field by field.
    expect(draftPatch({ title: '写月报', note: '附图' }, draft)).toBeNull();
    expect(draftPatch({ title: '别处改的', note: '周五前' }, draft)).toEqual({ note: '附图' });
  });
});

describe('writing typed text at once', () => {
  afterEach(() => {
    Reflect.deleteProperty(globalThis, 'localStorage');
  });

  /** A task whose writes wait until the test lets each one land. */
  function slowTask() {
    const row = { ...task, note: '' };
    let typed: TypedFor = { id: 7, note: '' };
    const writes: { patch: TodoPatch; land(): void }[] = [];
    const writer = typedWriter({
      typed: () => typed,
      row: () => row,
      write: (_id, patch) =>
        new Promise<void>((resolve) => {
          const land = () => {
            Object.assign(row, patch);
            resolve();
          };
          writes.push({ patch, land });
        }),
    });
    return { row, writes, writer, type: (note: string) => (typed = { id: 7, note }) };
  }

  it('writes one at a time, the next with the text typed by then', async () => {
    const { row, writes, writer, type } = slowTask();
    type('a');
    const first = writer.write();
    // Keys that came while the first write ran: one write follows, with them all.
    type('ab');
    expect(writer.write()).toBe(first);
    type('abc');
    writer.write();
    expect(writes.map((w) => w.patch)).toEqual([{ note: 'a' }]);
    writes[0].land();
    await vi.waitFor(() => expect(writes).toHaveLength(2));
    expect(writes[1].patch).toEqual({ note: 'abc' });
    writes[1].land();
    await first;
    expect(row.note).toBe('abc');
    expect(writes).toHaveLength(2);
  });

  it('keeps a draft in local storage until the write has landed', async () => {
    const storage = new Map<string, string>();
    Object.defineProperty(globalThis, 'localStorage', {
      value: {
        getItem: (k: string) => storage.get(k) ?? null,
        setItem: (k: string, v: string) => void storage.set(k, v),
        removeItem: (k: string) => void storage.delete(k),
      },
      configurable: true,
    });
    const { writes, writer, type } = slowTask();
    type('带伞');
    const written = writer.write();
    expect(readDraft()).toEqual({ id: 7, note: { from: '', to: '带伞' } });
    writes[0].land();
    await written;
    expect(readDraft()).toBeNull();
  });
});
