// Times the main page (the release build in dist/) in Debian's chromium with 10,000 open tasks: start to the first
// card against the empty start, and how long typing, completing, the context menu and
// scrolling take to show their result. Results go to the file named by
// BROWSER_BENCH_OUT; browser.bench.sh prints them.
//
// An interaction is timed from its input event (the event's own time stamp, taken
// when the browser dispatched it) to the frame that shows its result: the result is
// looked for in each animation frame, and a task queued from that frame marks the
// frame as done.
import { appendFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import type { Page } from 'playwright-core';
import path from 'node:path';
import { projectRoot } from '../tests/e2e/buildPages';
import { startHarness, type Harness } from '../tests/e2e/harness';
import { openMainPage } from '../tests/e2e/listFixture';
import { bigListStatements } from '../tests/e2e/bigList';
import { goalLine, limitLine, median } from './goalLine';

const taskCount = 10_000;
const startRuns = Number(process.env.START_RUNS ?? 5);
const interactionRuns = 9;
const interactionLimitMs = 50;
const startGoal = 2;

let h: Harness;
beforeAll(async () => {
  // The release build (dist/, from make): the browser tests' build carries React's
  // development mode, several times slower, which no user runs.
  h = await startHarness({ distDir: path.join(projectRoot, 'dist') });
});
afterAll(async () => {
  await h?.close();
});

function report(line: string): void {
  const out = process.env.BROWSER_BENCH_OUT;
  if (out) appendFileSync(out, `${line}\n`);
  else console.log(line);
}

// Notes, from the page's own clock, when the first element matching the selector
// entered the page and when that frame was done.
const markFirstAppearance = (selector: string) => {
  const w = window as unknown as { __firstShown?: number };
  const observer = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (w.__firstShown = performance.now()), 0));
  });
  observer.observe(document, { childList: true, subtree: true });
};

/** Milliseconds from the page's navigation start to the frame that shows `selector` first. */
async function startTime(statements: string[] | undefined, selector: string): Promise<number> {
  const { page, context } = await openMainPage(h, {
    statements,
    readySelector: selector,
    storage: {},
  });
  await page.close();
  // openMainPage has already loaded once; time a second, fresh load of the same profile.
  const timed = await context.newPage();
  await timed.addInitScript(markFirstAppearance, selector);
  await timed.goto(h.baseUrl);
  const ms = await timed
    .waitForFunction(() => (window as unknown as { __firstShown?: number }).__firstShown)
    .then((r) => r.jsonValue());
  await context.close();
  return ms as number;
}

/** Arms the page to time the next input of `eventType` until `done` (a function body over document) holds. */
async function armTiming(page: Page, eventType: string, done: string): Promise<void> {
  await page.evaluate(
    ({ eventType, done }) => {
      const w = window as unknown as { __answer?: Promise<number> };
      const check = new Function(done) as () => boolean;
      w.__answer = new Promise<number>((resolve) => {
        window.addEventListener(
          eventType,
          (e) => {
            const start = e.timeStamp;
            const poll = () => {
              if (check()) setTimeout(() => resolve(performance.now() - start), 0);
              else requestAnimationFrame(poll);
            };
            requestAnimationFrame(poll);
          },
          { capture: true, once: true },
        );
      });
    },
    { eventType, done },
  );
}

const answer = (page: Page) => page.evaluate(() => (window as unknown as { __answer: Promise<number> }).__answer);

async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
}

it('browser benchmark', async () => {
  const statements = bigListStatements(taskCount);
  const empty: number[] = [];
  const full: number[] = [];
  for (let i = 0; i < startRuns; i++) {
    empty.push(await startTime(undefined, '[data-task-list] [data-main-scroll] .border-dashed'));
    full.push(await startTime(statements, '[data-todo-card]'));
  }
  const emptyMs = median(empty);
  const fullMs = median(full);
  report(
    goalLine({
      what: 'browser start to first card, 10,000 open tasks',
      figure: fullMs,
      reference: 'empty start',
      referenceFigure: emptyMs,
      limit: startGoal,
    }),
  );

  const { page } = await openMainPage(h, { statements, readySelector: '[data-todo-card]' });
  const scroller = page.locator('[data-main-scroll]');
  const limit = (what: string, samples: number[]) =>
    report(limitLine(`browser ${what}, 10,000 tasks`, median(samples), interactionLimitMs));

  // Typing: the character shows in the quick-add input.
  const input = page.locator('[data-quick-add] input');
  await input.click();
  const typing: number[] = [];
  for (let i = 0; i < interactionRuns; i++) {
    const text = 'x'.repeat(i + 1);
    await armTiming(page, 'keydown', `return document.querySelector('[data-quick-add] input').value === ${JSON.stringify(text)}`);
    await page.keyboard.press('x');
    typing.push(await answer(page));
  }
  await input.fill('');
  limit('typing a character in quick add', typing);

  // The context menu: shown, placed at the pointer.
  const menu: number[] = [];
  for (let i = 0; i < interactionRuns; i++) {
    const card = page.locator('[data-todo-card]').nth(i % 5);
    await armTiming(
      page,
      'contextmenu',
      `const m = document.querySelector('[role="menu"]'); return !!m && m.style.visibility === 'visible'`,
    );
    await card.click({ button: 'right' });
    menu.push(await answer(page));
    await page.keyboard.press('Escape');
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
  }
  limit('opening the context menu', menu);

  // Completing: the task's card leaves the open tasks.
  const complete: number[] = [];
  for (let i = 0; i < interactionRuns; i++) {
    const card = page.locator('[data-todo-card]').first();
    const id = await card.getAttribute('data-todo-id');
    await armTiming(page, 'click', `return !document.querySelector('[data-todo-card][data-todo-id="${id}"]')`);
    // A pointer that comes from elsewhere: one resting where a card just slid away is
    // held back on purpose (a double click must not complete the next task too).
    await page.mouse.move(5, 5);
    await card.locator('[title="标记为已完成"]').click();
    complete.push(await answer(page));
    await settle(page);
  }
  limit('completing a task', complete);

  // Scrolling a screen: the rows of the next screen are in place.
  const scroll: number[] = [];
  for (let i = 0; i < interactionRuns; i++) {
    scroll.push(
      await scroller.evaluate(
        (el) =>
          new Promise<number>((resolve) => {
            const start = performance.now();
            el.scrollTop += el.clientHeight;
            const r = el.getBoundingClientRect();
            // Cards stand at the middle and near the bottom of the box (the 2 px gaps count).
            const covered = (y: number) =>
              [...el.querySelectorAll('[data-todo-card]')].some((c) => {
                const b = c.getBoundingClientRect();
                return b.top - 3 <= y && y <= b.bottom + 3;
              });
            const shown = () => covered(r.top + r.height / 2) && covered(r.bottom - 40);
            const poll = () => {
              if (shown()) setTimeout(() => resolve(performance.now() - start), 0);
              else requestAnimationFrame(poll);
            };
            requestAnimationFrame(poll);
          }),
      ),
    );
    await settle(page);
  }
  limit('scrolling a screen', scroll);
});
