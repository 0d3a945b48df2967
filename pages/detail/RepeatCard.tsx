import { useState } from 'react';
import { repeatKind, repeatLabel } from '../data/time';
import type { TodoRow } from '../data';
import { runAction, useTaskStore } from '../store';
import { Card } from './Card';
import {
  clampCustomCount,
  customCountMax,
  customCountMin,
  customRule,
  customRuleParts,
  customUnitOptions,
  repeatOptions,
  ruleForKind,
} from './repeatEdits';

const selectClass =
  'rounded-md border border-slate-200 bg-white px-2 py-1 text-slate-700 outline-none focus:border-sky-300 disabled:opacity-40';

export function RepeatCard({ todo }: { todo: TodoRow }) {
  const updateTodo = useTaskStore((s) => s.updateTodo);
  const rule = todo.repeat_rule;
  const hasDue = Boolean(todo.due_at);
  const kind = repeatKind(rule);
  const custom = customRuleParts(rule);
  const writeRule = (next: string | null) => runAction(updateTodo(todo.id, { repeat_rule: next }));
  // The count as typed, while the field has it. Showing the stored count instead
  // would snap the field back while a write is on its way, and the next key would
  // land on the old number ("25" typed quickly stored as 15). Null shows the stored count.
  const [typed, setTyped] = useState<{ id: number; text: string } | null>(null);
  const typedText = typed?.id === todo.id ? typed.text : null;
  const typeCount = (text: string) => {
    setTyped({ id: todo.id, text });
    writeRule(customRule(clampCustomCount(text), custom.unit));
  };

  return (
    <Card caption={hasDue ? '重复' : '重复（需先设置提醒时间）'} data="repeat">
      <div className="flex flex-col gap-1.5">
        <select
          className={`w-full ${selectClass}`}
          value={kind}
          disabled={!hasDue}
          onChange={(e) => writeRule(ruleForKind(e.target.value))}
          aria-label="重复"
        >
          {repeatOptions.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {kind === 'custom' && (
          <div className="flex items-center gap-1.5 text-xs text-slate-600" data-custom-repeat="">
            <span>每</span>
            <input
              type="number"
              min={customCountMin}
              max={customCountMax}
              step={1}
              className={`w-14 ${selectClass}`}
              value={typedText ?? custom.count}
              aria-label="重复间隔"
              onChange={(e) => typeCount(e.target.value)}
              onBlur={() => setTyped(null)}
            />
            <select
              className={selectClass}
              value={custom.unit}
              aria-label="重复单位"
              onChange={(e) =>
                writeRule(customRule(typedText === null ? custom.countText : clampCustomCount(typedText), e.target.value))
              }
            >
              {customUnitOptions.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </div>
        )}
        {rule && hasDue && (
          <div className="text-[11px] text-slate-400" data-repeat-current="">
            当前：{repeatLabel(rule)} · 完成后自动生成下一次
          </div>
        )}
      </div>
    </Card>
  );
}
