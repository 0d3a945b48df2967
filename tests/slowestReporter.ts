// Prints, after vitest's own summary, the slowest tests of a run (so a test that creeps
// towards its time limit shows up long before a slow machine makes it fail) and then a
// short account of every failure, also of a test that passed only when run again.
// A CI log is often read from its end only; with these lines last, what failed and why
// is there without scrolling back through the run. Shared by every vitest configuration,
// beside the default reporter.
import path from 'node:path';
import type { Reporter, SerializedError, TestModule } from 'vitest/node';

/** How many of the slowest tests a run lists. */
export const slowestShown = 10;
/** How many lines of each error's message the closing account repeats. */
const messageLinesShown = 8;

interface Timed {
  ms: number;
  name: string;
}

interface ErrorLike {
  message?: string;
  name?: string;
  stacks?: ReadonlyArray<{ file: string; line: number; method: string }>;
}

/** An error's first lines, and the line of the test file it was thrown from. */
function firstLines(error: ErrorLike): string {
  const text = `${error.name && error.name !== 'Error' ? `${error.name}: ` : ''}${error.message ?? String(error)}`;
  const lines = text.split('\n').slice(0, messageLinesShown);
  const frame = error.stacks?.find((f) => /\.test\.tsx?$/.test(f.file));
  if (frame) lines.push(`at ${path.relative(process.cwd(), frame.file)}:${frame.line}`);
  return lines.map((line) => `      ${line}`).join('\n');
}

export default class SlowestReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>, unhandledErrors: ReadonlyArray<SerializedError>): void {
    const timed: Timed[] = [];
    const failed: string[] = [];
    const flaky: string[] = [];
    for (const module of testModules) {
      const file = path.relative(process.cwd(), module.moduleId);
      for (const error of module.errors()) failed.push(`  ${file} (the file itself)\n${firstLines(error)}`);
      for (const test of module.children.allTests()) {
        const name = `${file} > ${test.fullName}`;
        const diagnostic = test.diagnostic();
        if (diagnostic !== undefined) timed.push({ ms: diagnostic.duration, name });
        const result = test.result();
        const errors = (result.errors ?? []).map(firstLines).join('\n');
        if (result.state === 'failed') failed.push(`  ${name}\n${errors}`);
        else if (result.state === 'passed' && diagnostic?.flaky === true) flaky.push(`  ${name}\n${errors}`);
      }
    }
    for (const error of unhandledErrors) failed.push(`  (an error outside any test)\n${firstLines(error)}`);

    let out = '';
    if (timed.length > 0) {
      timed.sort((a, b) => b.ms - a.ms);
      const lines = timed.slice(0, slowestShown).map((t) => `${(t.ms / 1000).toFixed(1).padStart(7)} s  ${t.name}`);
      out += `\nSlowest ${lines.length} tests:\n${lines.join('\n')}\n`;
    }
    if (flaky.length > 0) out += `\nPassed only when run again (${flaky.length}):\n${flaky.join('\n')}\n`;
    if (failed.length > 0) out += `\nFailed (${failed.length}):\n${failed.join('\n')}\n`;
    process.stdout.write(out);
  }
}
