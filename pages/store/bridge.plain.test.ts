import { describe, expect, it, vi } from 'vitest';
import { emit, invoke, listen } from '../shell/core';
import { emitDataChanged, emitDrawerEnabled, onDataChanged, setDrawerTrayItem, setWindowTheme } from './bridge';

// In a plain browser (no shell bridge on the page) the bridge functions must not
// try the shell at all: the shell's calls are replaced here by recorders, so any
// attempt shows, even one whose failure would be swallowed.
vi.mock('../shell/core', async (original) => ({
  ...(await original<typeof import('../shell/core')>()),
  emit: vi.fn(async () => undefined),
  invoke: vi.fn(async () => undefined),
  listen: vi.fn(async () => () => undefined),
}));

describe('bridge in a plain browser', () => {
  it('sends nothing, listens to nothing and fails nothing', async () => {
    await expect(
      Promise.all([
        emitDataChanged({ thumbsTouched: true }),
        emitDrawerEnabled(true),
        setDrawerTrayItem(true),
        setWindowTheme(true),
      ]),
    ).resolves.toEqual([undefined, undefined, undefined, undefined]);
    const stop = await onDataChanged(() => undefined);
    stop();
    expect([vi.mocked(emit).mock.calls, vi.mocked(invoke).mock.calls, vi.mocked(listen).mock.calls]).toEqual([[], [], []]);
  });
});
