// Prints the slowest tests of a run after vitest's own summary, so a test that creeps
// towards its time limit shows up long before a slow machine makes it fail. Shared by
// every vitest configuration, beside the default reporter.
import path from 'node:path';
import type { Reporter, TestModule } from 'vitest/node';

/** How many of the slowest tests a run lists. */
export const slowestShown = 10;

interface Timed {
  ms: number;
  name: string;
}

export default class SlowestReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>): void {
    const timed: Timed[] = [];
    for (const module of testModules) {
      const file = path.relative(process.cwd(), module.moduleId);
      for (const test of module.children.allTests()) {
        const ms = test.diagnostic()?.duration;
        if (ms !== undefined) timed.push({ ms, name: `${file} > ${test.fullName}` });
      }
    }
    if (timed.length === 0) return;
    timed.sort((a, b) => b.ms - a.ms);
    const lines = timed.slice(0, slowestShown).map((t) => `${(t.ms / 1000).toFixed(1).padStart(7)} s  ${t.name}`);
    process.stdout.write(`\nSlowest ${lines.length} tests:\n${lines.join('\n')}\n`);
  }
}
