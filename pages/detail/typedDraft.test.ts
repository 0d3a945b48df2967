import { describe, expect, it } from 'vitest';
import { draftOf, draftPatch } from './typedDraft';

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
