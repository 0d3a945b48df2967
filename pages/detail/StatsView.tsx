import { useMemo, type ReactNode } from 'react';
import { AlarmClock, CircleCheck, Flag, ListTodo } from 'lucide-react';
import { useTaskStore } from '../store';
import { StatCard } from './StatCard';
import { computeStats, percent } from './stats';

const trendBarMaxPx = 72;
const trendBarMinPx = 8;
const trendBarZeroPx = 4;

/** Height of one trend bar: proportional, but a day with completions always shows. */
export function trendBarHeight(count: number, maxTrend: number): number {
  if (count === 0) return trendBarZeroPx;
  return Math.max(trendBarMinPx, (count / maxTrend) * trendBarMaxPx);
}

const priorityTone: Record<number, string> = {
  3: 'text-red-600 dark:text-red-400',
  2: 'text-amber-600',
  1: 'text-slate-600',
  0: 'text-slate-600',
};

function Box({ caption, children, data }: { caption: string; children: ReactNode; data?: string }) {
  return (
    <section className="rounded-xl border border-slate-200 bg-white px-4 py-3" data-stats-box={data}>
      <div className="text-xs text-slate-500">{caption}</div>
      {children}
    </section>
  );
}

function Track({ percent: share, fill }: { percent: number; fill: string }) {
  return (
    <div className="h-2 flex-1 overflow-hidden rounded-full bg-slate-100">
      <div className={`h-full rounded-full ${fill} transition-[width] duration-500`} style={{ width: `${share}%` }} />
    </div>
  );
}

export function StatsView() {
  const todos = useTaskStore((s) => s.todos);
  const lists = useTaskStore((s) => s.lists);
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  // Once per reload of its inputs: the view does not move on by itself at
  // midnight or when a due time passes.
  const stats = useMemo(() => computeStats({ todos, lists, tags, todoTags }), [todos, lists, tags, todoTags]);
  const today = stats.trend[stats.trend.length - 1]?.date;

  return (
    <main className="min-w-0 flex-1 overflow-y-auto bg-slate-100/50" data-stats-view="">
      <div className="mx-auto max-w-3xl p-6">
        <h1 className="text-[15px] font-medium text-slate-800">统计</h1>
        <p className="mt-0.5 text-xs text-slate-400">基于当前全部任务数据（不含子任务与回收站条目）</p>

        <div className="mt-4 grid grid-cols-2 gap-3 sm:grid-cols-4">
          <StatCard label="全部任务" value={String(stats.total)} tone="text-slate-500" icon={<ListTodo size={13} />} />
          <StatCard label="已完成" value={String(stats.doneCount)} tone="text-emerald-600" icon={<CircleCheck size={13} />} />
          <StatCard label="逾期" value={String(stats.overdue)} tone="text-red-500" icon={<AlarmClock size={13} />} />
          <StatCard label="旗标" value={String(stats.flagged)} tone="text-amber-600" icon={<Flag size={13} />} />
        </div>

        <div className="mt-3 flex flex-col gap-3">
          <section className="rounded-xl border border-slate-200 bg-white px-4 py-3" data-stats-box="rate">
            <div className="flex items-baseline justify-between">
              <span className="text-xs text-slate-500">总完成率</span>
              <span className="text-[15px] font-medium text-slate-700" data-stats-rate="">
                {stats.rate}%
              </span>
            </div>
            <div className="mt-2 flex">
              <Track percent={stats.rate} fill="bg-emerald-400" />
            </div>
            <div className="mt-1.5 text-[11px] text-slate-400" data-stats-active="">
              待完成 {stats.activeCount} 项 · 今天完成 {stats.todayDone} 项
            </div>
          </section>

          <Box caption="近 7 天完成趋势" data="trend">
            <div className="mt-3 grid h-24 grid-cols-7 gap-2">
              {stats.trend.map((day) => (
                <div key={day.date} className="flex flex-col items-center justify-end gap-1" data-trend-day={day.date}>
                  <span className="text-[10px] leading-none text-slate-400">{day.count === 0 ? '' : day.count}</span>
                  <div
                    className={`w-full max-w-8 rounded-t ${day.count === 0 ? 'bg-slate-100' : 'bg-sky-400'}`}
                    style={{ height: trendBarHeight(day.count, stats.maxTrend) }}
                    title={`${day.date} 完成 ${day.count} 项`}
                    data-trend-bar=""
                  />
                  <span
                    className={`text-[10px] leading-none ${day.date === today ? 'font-medium text-sky-600' : 'text-slate-400'}`}
                  >
                    {day.weekday}
                  </span>
                </div>
              ))}
            </div>
          </Box>

          <Box caption="列表分布" data="lists">
            <div className="mt-2 flex flex-col gap-2">
              {stats.byList.map((list, i) => (
                <div key={i} className="flex items-center gap-3" data-stats-list={list.name}>
                  <span className="w-24 shrink-0 truncate text-xs text-slate-600" title={list.name}>
                    {list.name}
                  </span>
                  <Track percent={percent(list.done, list.total)} fill="bg-sky-400" />
                  <span className="w-20 shrink-0 text-right text-[11px] text-slate-400">
                    {list.done}/{list.total} 完成
                  </span>
                </div>
              ))}
            </div>
          </Box>

          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <Box caption="未完成优先级分布" data="priority">
              <div className="mt-2 flex flex-col gap-1.5 text-xs">
                {stats.prio.map((entry) => (
                  <div key={entry.p} className="flex items-center justify-between" data-stats-prio={entry.p}>
                    <span className={priorityTone[entry.p]}>{entry.name}优先级</span>
                    <span className="text-slate-400">{entry.count} 项</span>
                  </div>
                ))}
              </div>
            </Box>
            <Box caption="标签 · 未完成关联数 Top 6" data="tags">
              {stats.topTags.length === 0 ? (
                <div className="mt-3 text-xs text-slate-300">暂无标签关联</div>
              ) : (
                <div className="mt-2 flex flex-col gap-1.5 text-xs">
                  {stats.topTags.map(({ tag, count }) => (
                    <div key={tag.id} className="flex items-center gap-2" data-stats-tag={tag.name}>
                      <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: tag.color }} />
                      <span className="min-w-0 flex-1 truncate text-slate-600">{tag.name}</span>
                      <span className="shrink-0 text-slate-400">{count} 项</span>
                    </div>
                  ))}
                </div>
              )}
            </Box>
          </div>
        </div>
      </div>
    </main>
  );
}
