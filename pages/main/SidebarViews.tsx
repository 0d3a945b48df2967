// The sidebar's first section: the smart views with their counts, the statistics
// and the recycle bin.
import {
  AlarmClock,
  CalendarClock,
  CalendarDays,
  ChartColumn,
  CircleCheck,
  Flag,
  Inbox,
  Trash2,
  type LucideIcon,
} from 'lucide-react';
import { runAction, useTaskStore, type SmartCounts, type SmartViewKey } from '../store';
import { HintBubble } from '../ui/bound/HintBubble';
import { dismissHint, hints } from '../ui/bound/hints';
import { CountBadge, type BadgeTone } from './CountBadge';
import { NavButton, SectionHeading, countTitle } from './sidebarParts';

const smartViews: ReadonlyArray<{ key: SmartViewKey; name: string; icon: LucideIcon }> = [
  { key: 'all', name: '全部', icon: Inbox },
  { key: 'today', name: '今天', icon: CalendarDays },
  { key: 'upcoming', name: '计划', icon: CalendarClock },
  { key: 'flagged', name: '旗标', icon: Flag },
  { key: 'overdue', name: '逾期', icon: AlarmClock },
  { key: 'completed', name: '已完成', icon: CircleCheck },
];

export interface SidebarViewsProps {
  collapsed: boolean;
  counts: SmartCounts;
}

export function SidebarViews({ collapsed, counts }: SidebarViewsProps) {
  const view = useTaskStore((s) => s.view);
  const recycleOpen = useTaskStore((s) => s.recycleOpen);
  const recycleCount = useTaskStore((s) => s.recycleCount);
  const { setView, openRecycle, closeRecycle } = useTaskStore.getState();

  const smartTone = (key: SmartViewKey, current: boolean): BadgeTone => {
    if (key === 'overdue' && counts.overdue > 0) return 'danger';
    if (key === 'today' && counts.today > 0) return 'info';
    return current ? 'active' : 'muted';
  };

  return (
    <>
      <SectionHeading collapsed={collapsed} label="智能视图" />
      {smartViews.map(({ key, name, icon }) => {
        const current = view.type === 'smart' && view.key === key;
        const n = counts[key];
        return (
          <NavButton
            key={key}
            collapsed={collapsed}
            current={current}
            icon={icon}
            name={name}
            title={collapsed ? countTitle(name, n) : undefined}
            danger={key === 'overdue' && counts.overdue > 0}
            attrs={{ 'data-smart-view': key }}
            badge={<CountBadge n={n} tone={smartTone(key, current)} />}
            onClick={() => setView({ type: 'smart', key })}
          />
        );
      })}
      <div className="mt-1">
        <NavButton
          collapsed={collapsed}
          current={view.type === 'stats'}
          icon={ChartColumn}
          name="统计"
          title={collapsed ? '统计' : '任务完成率、趋势与分布统计'}
          attrs={{ 'data-stats-entry': '' }}
          onClick={() => setView({ type: 'stats' })}
        />
      </div>
      <div className="relative mt-1">
        <NavButton
          collapsed={collapsed}
          current={recycleOpen}
          icon={Trash2}
          name="回收站"
          title={collapsed ? countTitle('回收站', recycleCount) : '已删除任务可在此恢复，30 天后自动清除'}
          attrs={{ 'data-recycle-entry': '' }}
          badge={<CountBadge n={recycleCount} />}
          onClick={() => {
            dismissHint('recycle');
            if (useTaskStore.getState().recycleOpen) closeRecycle();
            else runAction(openRecycle());
          }}
        />
        <HintBubble {...hints.recycle} />
      </div>
    </>
  );
}
