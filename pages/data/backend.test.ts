import { afterEach, describe, expect, it, vi } from 'vitest';
import { RollbackFailedError, runTransaction, transactionEndedMessage, type SqlExecutor, type TransactionSteps } from './backend';

// The transaction body both engines share, on a scripted engine: which of
// commit and rollback run, and which failure comes out.

const boom = new Error('work failed');
const commitRefused = new Error('disk I/O error');
const nothingOpen = new Error('no transaction is active');
const rollbackRefused = new Error('rollback refused');

function engine(script: { commit?: Error; rollback?: Error }) {
  const calls: string[] = [];
  const steps: TransactionSteps = {
    select: async () => [],
    run: async (sql, values) => {
      calls.push(`run ${sql} ${JSON.stringify(values)}`);
      if (sql === 'BAD') throw new Error('syntax error');
    },
    commit: async () => {
      calls.push('commit');
      if (script.commit) throw script.commit;
    },
    rollback: async () => {
      calls.push('rollback');
      if (script.rollback) throw script.rollback;
    },
    endedAlready: (e) => e === nothingOpen,
    afterFailedRollback: async () => {
      calls.push('afterFailedRollback');
    },
  };
  return { steps, calls };
}

afterEach(() => vi.restoreAllMocks());

describe('runTransaction', () => {
  it.each<{
    name: string;
    fails: boolean;
    commit?: Error;
    rollback?: Error;
    calls: string[];
    error?: Error | typeof RollbackFailedError;
  }>([
    { name: 'work settles: commits', fails: false, calls: ['run X [null]', 'commit'] },
    { name: 'work fails: rolls back, its failure passes on', fails: true, calls: ['run X [null]', 'rollback'], error: boom },
    {
      name: 'commit fails and undid it already: the commit failure passes on',
      fails: false,
      commit: commitRefused,
      rollback: nothingOpen,
      calls: ['run X [null]', 'commit', 'rollback'],
      error: commitRefused,
    },
    {
      name: 'rollback fails too: RollbackFailedError after the engine put itself right',
      fails: true,
      rollback: rollbackRefused,
      calls: ['run X [null]', 'rollback', 'afterFailedRollback'],
      error: RollbackFailedError,
    },
  ])('$name', async (c) => {
    const { steps, calls } = engine(c);
    const done = runTransaction(async (tx) => {
      await tx.run('X', [undefined]);
      if (c.fails) throw boom;
      return 7;
    }, steps);
    if (c.error) await expect(done).rejects.toThrow(c.error);
    else await expect(done).resolves.toBe(7);
    expect(calls).toEqual(c.calls);
  });

  it('a rollback failure keeps the first failure as its cause', async () => {
    const { steps } = engine({ rollback: rollbackRefused });
    const err = await runTransaction(() => Promise.reject(boom), steps).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(RollbackFailedError);
    expect((err as RollbackFailedError).cause).toBe(boom);
    expect((err as RollbackFailedError).message).toBe('rollback failed: rollback refused');
  });

  it('logs a failed run once and refuses statements once the transaction is over', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { steps } = engine({});
    let kept: SqlExecutor | null = null;
    await expect(
      runTransaction(async (tx) => {
        kept = tx;
        await tx.run('BAD', [1]);
      }, steps),
    ).rejects.toThrow('syntax error');
    expect(log).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith('[db] run failed:', 'BAD', [1], expect.any(Error));
    await expect(kept!.run('X')).rejects.toThrow(transactionEndedMessage);
    await expect(kept!.select('SELECT 1')).rejects.toThrow(transactionEndedMessage);
  });
});
