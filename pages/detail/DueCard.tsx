import { nextFullHour } from '../data/time';
import type { TodoRow } from '../data';
import { runAction, useTaskStore } from '../store';
import { DatePicker } from '../ui/DatePicker';
import { TimePicker } from '../ui/TimePicker';
import { ToggleSwitch } from '../ui/ToggleSwitch';
import { Card } from './Card';
import {
  dueAfterDatePick,
  dueAfterDateSwitch,
  dueAfterTimePick,
  dueAfterTimeSwitch,
  duePatch,
  dueTimeValue,
  hasDueTime,
} from './dueEdits';

export function DueCard({ todo }: { todo: TodoRow }) {
  const updateTodo = useTaskStore((s) => s.updateTodo);
  const due = todo.due_at;
  const dateOn = due !== null;
  const timeOn = hasDueTime(due);

  const write = (next: string | null | undefined) => {
    if (next === undefined) return;
    runAction(updateTodo(todo.id, duePatch(next)));
  };

  return (
    <Card caption="提醒日期与时间" data="due">
      <div className="flex flex-col gap-2">
        <div className="flex items-center justify-between" data-due-row="date">
          <span className="text-slate-600">日期</span>
          <ToggleSwitch checked={dateOn} onChange={(on) => write(dueAfterDateSwitch(due, on))} />
        </div>
        <DatePicker
          value={due ? due.slice(0, 10) : null}
          disabled={!dateOn}
          onChange={(date) => write(dueAfterDatePick(due, date))}
          onClear={() => write(null)}
        />
        <div className={`flex items-center justify-between ${dateOn ? '' : 'opacity-40'}`} data-due-row="time">
          <span className="text-slate-600">时间</span>
          <ToggleSwitch checked={timeOn} disabled={!dateOn} onChange={(on) => write(dueAfterTimeSwitch(due, on))} />
        </div>
        <TimePicker
          value={dueTimeValue(due)}
          disabled={!(dateOn && timeOn)}
          defaultTime={nextFullHour().time}
          onChange={(time) => write(dueAfterTimePick(due, time))}
        />
      </div>
    </Card>
  );
}
