import { afterEach, describe, expect, it } from 'vitest';
import { invalidRequestText, invoke, ShellError, shellErrorKind, wellFormed } from './core';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

let bridge: FakeBridge | undefined;
afterEach(() => bridge?.uninstall());

describe('invoke', () => {
  it('sends every text well-formed: a lone surrogate becomes U+FFFD, wherever it sits', async () => {
    bridge = installFakeBridge();
    bridge.on('plugin:sql|execute', () => null);
    await invoke('plugin:sql|execute', {
      query: 'INSERT INTO todos (title, note) VALUES (?, ?) -- \ud800',
      values: ['x\ud800y', ['\udc00'], 7, null, 'ok 😀'],
      nested: { ['k\udbff']: { deep: 'a\ud83d' } },
    });
    expect(bridge.calls[0].args).toEqual({
      query: 'INSERT INTO todos (title, note) VALUES (?, ?) -- \ufffd',
      values: ['x\ufffdy', ['\ufffd'], 7, null, 'ok 😀'],
      nested: { ['k\ufffd']: { deep: 'a\ufffd' } },
    });
  });

  it('words a request the shell could not read in the user’s language, by its kind', async () => {
    bridge = installFakeBridge();
    bridge.on('plugin:sql|execute', () => {
      throw Object.assign(new Error('invalid request: expected {"cmd": string, "args": object}'), {
        kind: 'InvalidRequest',
      });
    });
    bridge.on('backup_read_file', () => {
      throw new ShellError('No such file or directory (os error 2)', 'Failed');
    });
    const refused = await invoke('plugin:sql|execute', {}).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ShellError);
    expect([(refused as Error).message, shellErrorKind(refused)]).toEqual([invalidRequestText, 'InvalidRequest']);
    // Any other refusal passes as it came.
    const failed = await invoke('backup_read_file', {}).catch((e: unknown) => e);
    expect([(failed as Error).message, shellErrorKind(failed)]).toEqual(['No such file or directory (os error 2)', 'Failed']);
  });
});

describe('wellFormed', () => {
  it('copies only what it changes', () => {
    const args = { values: ['a', 1, null], options: { title: 't' } };
    expect(wellFormed(args)).toBe(args);
    const changed = { values: ['a', '\ud800'], options: { title: 't' } };
    const made = wellFormed(changed) as typeof changed;
    expect(made).not.toBe(changed);
    expect(made.options).toBe(changed.options);
    expect(changed.values[1]).toBe('\ud800');
  });
});
