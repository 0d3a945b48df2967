// Interactions of the desktop program at scale (bench/native.bench.sh): adding a
// task from quick add, completing one, changing a title in the detail panel,
// opening the context menu and scrolling a screen, with 10,000 open tasks against
// the same action with 100 tasks, and the quick panel showing an added task. The
// tasks have subtasks and tags, as a list in use has, so the cards are whole ones.
//
// Two programs run side by side (100 and 10,000 tasks, each with a home of its own)
// and take turns, so both figures of a pair meet the same load of the machine.
// Each action is dispatched in the page and timed by the page's own clock, from
// just before the input to the task queued from the first animation frame in which
// the document shows the change (the frame that paints it). The quick panel is
// another page: its time is taken on the epoch clock both pages share
// (performance.timeOrigin + performance.now()), from the input in the main page.
import { execFileSync } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { goalLine, limitLine, median } from '../../bench/goalLine';
import { makeHome, pagesSettled, startDesktop, switchToPage, waitFor, type DesktopHome, type DesktopSession } from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const smallCount = 100;
const largeCount = 10_000;
const runs = Number(process.env.INTERACTION_RUNS ?? 9);
const interactionLimitMs = 50;
const scaleLimit = 3;
const quickPanelLimitMs = 100;

/**
 * `count` open tasks as a list holds them: one in five is a subtask (two under
 * every tenth task) and one in four carries a tag.
 */
function seedTasks(home: DesktopHome, count: number) {
  execFileSync('sqlite3', [
    path.join(home.dataDir, 'brisklist.db'),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO todos (list_id, title, note, priority, sort_order)
     SELECT (SELECT min(id) FROM lists), '任务 ' || i, '', i % 4, i FROM n;
     UPDATE todos SET parent_id = id - id % 10
       WHERE id % 10 IN (1, 2) AND id - id % 10 IN (SELECT id FROM todos);
     INSERT INTO tags (name, color, sort_order) VALUES ('工作', '#378ADD', 0), ('家', '#E24B4A', 1);
     INSERT INTO todo_tags (todo_id, tag_id) SELECT id, (SELECT min(id) FROM tags) + id % 2 FROM todos WHERE id % 4 = 0;`,
  ]);
}

/**
 * The page's timing helper: `time(act, shown)` runs `act` and resolves with the
 * milliseconds to the frame in which `shown()` first holds; `times` keeps the
 * epoch moment of each input for the quick panel's figure.
 */
const pageHelper = `
  window.__bench = {
    epoch: () => performance.timeOrigin + performance.now(),
    time(act, shown) {
      return new Promise((resolve, reject) => {
        const start = performance.now();
        window.__bench.inputAt = window.__bench.epoch();
        try { act(); } catch (e) { reject(e); return; }
        const deadline = start + 20000;
        const poll = () => {
          if (shown()) setTimeout(() => resolve(performance.now() - start), 0);
          else if (performance.now() > deadline) reject(new Error('the change never showed: ' + document.body.innerText.slice(0, 400)));
          else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      });
    },
    setValue(el, text) {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, text);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    cards: () => [...document.querySelectorAll('[data-todo-card]')],
    titleOf: (id) => document.querySelector('[data-todo-id="' + id + '"] [data-card-title]')?.textContent ?? null,
    settle: () => new Promise((r) => setTimeout(r, 150)),
    /** The list scrolled back to its top, as the actions other than scrolling start. */
    async top() {
      const el = document.querySelector('[data-main-scroll]');
      if (el.scrollTop !== 0) el.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await window.__bench.settle();
    },
  };`;

/** Runs `body` (an async function body over `b`, the helper) in the current page; it resolves with a number. */
async function inPage(app: DesktopSession, body: string): Promise<number> {
  const result = await app.executeAsync<{ ms?: number; error?: string }>(
    `const done = arguments[0];
     if (!window.__bench) { ${pageHelper} }
     const b = window.__bench;
     (async () => { ${body} })().then((ms) => done({ ms }), (e) => done({ error: String(e) + ' ' + (e && e.stack) }));`,
  );
  if (result.error !== undefined || result.ms === undefined) throw new Error(`in the page: ${result.error}`);
  return result.ms;
}

/** Quick add: the typed title goes in with Enter and its card shows. */
const quickAdd = (title: string) => `
  await b.top();
  const input = document.querySelector('[data-quick-add] input');
  input.focus();
  b.setValue(input, ${JSON.stringify(title)});
  await b.settle();
  const ms = await b.time(
    () => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true })),
    () => b.cards().some((c) => c.querySelector('[data-card-title]')?.textContent === ${JSON.stringify(title)}),
  );
  input.blur();
  await b.settle();
  return ms;`;

/** Completing the first card: it leaves the open tasks. */
const complete = `
  await b.top();
  const card = b.cards()[0];
  const id = card.getAttribute('data-todo-id');
  const circle = card.querySelector('[title="标记为已完成"]');
  // A pointer that moved onto the circle: the click is aimed, not a resting pointer's.
  circle.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, movementX: 1, movementY: 1 }));
  const ms = await b.time(() => circle.click(), () => !document.querySelector('[data-todo-card][data-todo-id="' + id + '"]'));
  await b.settle();
  return ms;`;

/** A new title typed in the detail panel and the field left: the card shows it. */
const retitle = (round: number) => `
  await b.top();
  const card = b.cards()[2];
  const id = card.getAttribute('data-todo-id');
  card.querySelector('[data-card-title]').click();
  for (let i = 0; !document.querySelector('[data-detail-panel="' + id + '"] textarea'); i++) {
    if (i > 400) throw new Error('no detail panel');
    await new Promise((r) => setTimeout(r, 50));
  }
  // A person types a title well after the panel has slid in (300 ms); the slide,
  // which repaints the whole window in every frame, must not run into the timing.
  for (let i = 0; document.getAnimations().some((a) => a.playState === 'running'); i++) {
    if (i > 100) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  const field = document.querySelector('[data-detail-panel="' + id + '"] textarea');
  field.focus();
  const title = '改名 ${round} ' + id;
  b.setValue(field, title);
  await b.settle();
  const ms = await b.time(() => field.blur(), () => b.titleOf(id) === title);
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  for (let i = 0; document.querySelector('[data-detail-panel]'); i++) {
    if (i > 400) throw new Error('the detail panel stayed');
    await new Promise((r) => setTimeout(r, 50));
  }
  await b.settle();
  return ms;`;

/** The context menu on a card: shown in place. */
const contextMenu = (round: number) => `
  await b.top();
  const card = b.cards()[${round % 5}];
  const r = card.getBoundingClientRect();
  const ms = await b.time(
    () => card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + 10 })),
    () => { const m = document.querySelector('[role="menu"]'); return !!m && m.style.visibility === 'visible'; },
  );
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  for (let i = 0; document.querySelector('[role="menu"]'); i++) {
    if (i > 400) throw new Error('the menu stayed');
    await new Promise((r) => setTimeout(r, 50));
  }
  await b.settle();
  return ms;`;

/** Scrolling a screen down: cards cover the middle and the bottom of the box. */
const scroll = `
  const el = document.querySelector('[data-main-scroll]');
  if (el.scrollTop + 2 * el.clientHeight > el.scrollHeight) el.scrollTop = 0;
  await b.settle();
  const r = el.getBoundingClientRect();
  const covered = (y) => b.cards().some((c) => { const x = c.getBoundingClientRect(); return x.top - 3 <= y && y <= x.bottom + 3; });
  const ms = await b.time(() => { el.scrollTop += el.clientHeight; }, () => covered(r.top + r.height / 2) && covered(r.bottom - 40));
  await b.settle();
  return ms;`;

interface Program {
  count: number;
  home: DesktopHome;
  app: DesktopSession;
}

async function startSeeded(count: number): Promise<Program> {
  const home = makeHome();
  // The first start creates the database; the tasks go in while no program runs.
  const first = await startDesktop({ home });
  await pagesSettled(first);
  await first.close();
  seedTasks(home, count);
  const app = await startDesktop({ home });
  await pagesSettled(app);
  await waitFor('the first card', () => app.execute<boolean>("return !!document.querySelector('[data-todo-card]')"), 60000);
  return { count, home, app };
}

/** Arms the quick panel to note when a row titled `title` shows; the session stays on the main page. */
async function armQuickPanel(app: DesktopSession, title: string): Promise<void> {
  await switchToPage(app, 'drawer');
  await app.execute(`
    window.__panelShown = 0;
    window.__panelSeen = 0;
    const title = ${JSON.stringify(title)};
    const shown = () => [...document.querySelectorAll('[data-drawer-row] [data-drawer-title]')].some((t) => t.textContent === title);
    const poll = () => {
      if (shown()) {
        window.__panelSeen = performance.timeOrigin + performance.now();
        setTimeout(() => (window.__panelShown = performance.timeOrigin + performance.now()), 0);
      } else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);`);
  await switchToPage(app, 'main');
}

async function quickPanelShown(app: DesktopSession): Promise<number> {
  const inputAt = await app.execute<number>('return window.__bench.inputAt');
  await switchToPage(app, 'drawer');
  const shownAt = await waitFor('the quick panel', () => app.execute<number>('return window.__panelShown || false'), 20000);
  await switchToPage(app, 'main');
  return shownAt - inputAt;
}

type Samples = Map<string, number[]>;

function note(samples: Samples, what: string, ms: number) {
  const list = samples.get(what) ?? [];
  list.push(ms);
  samples.set(what, list);
}

const actions: Array<{ what: string; body: (round: number, count: number) => string }> = [
  { what: 'adding a task from quick add', body: (round, count) => quickAdd(`新任务 ${count} ${round}`) },
  { what: 'completing a task', body: () => complete },
  { what: 'changing a title in the detail panel', body: (round) => retitle(round) },
  { what: 'opening the context menu', body: (round) => contextMenu(round) },
  { what: 'scrolling a screen', body: () => scroll },
];
const panelWhat = 'the quick panel showing an added task';

it('interactions at scale', async () => {
  const programs: Program[] = [];
  try {
    programs.push(await startSeeded(smallCount));
    programs.push(await startSeeded(largeCount));
    const samples = new Map<number, Samples>(programs.map((p) => [p.count, new Map()]));
    for (let round = 0; round < runs; round++) {
      for (const { what, body } of actions) {
        for (const program of programs) {
          const own = samples.get(program.count)!;
          const adding = what === actions[0].what;
          if (adding) await armQuickPanel(program.app, `新任务 ${program.count} ${round}`);
          note(own, what, await inPage(program.app, body(round, program.count)));
          if (adding) note(own, panelWhat, await quickPanelShown(program.app));
        }
      }
    }
    const small = samples.get(smallCount)!;
    const large = samples.get(largeCount)!;
    for (const { what } of actions) {
      const figure = median(large.get(what)!);
      report(limitLine(`desktop ${what}, 10,000 tasks`, figure, interactionLimitMs));
      report(
        '  ' +
          goalLine({
            what: `against ${smallCount} tasks`,
            figure,
            reference: `the same with ${smallCount} tasks`,
            referenceFigure: median(small.get(what)!),
            limit: scaleLimit,
          }),
      );
    }
    report(limitLine(`desktop ${panelWhat}, 10,000 tasks`, median(large.get(panelWhat)!), quickPanelLimitMs));
    report(`  with ${smallCount} tasks: ${median(small.get(panelWhat)!).toFixed(1)} ms; medians of ${runs} runs each`);
  } finally {
    for (const { app, home } of programs) {
      await app.close();
      home.remove();
    }
  }
});
