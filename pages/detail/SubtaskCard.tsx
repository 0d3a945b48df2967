import { useState } from 'react';
import { Check, Plus, Trash2 } from 'lucide-react';
import type { TodoRow } from '../data';
import { runAction, useTaskStore } from '../store';
import { pressedKey } from '../ui/keys';
import { useKeyboardFocus } from '../ui/useKeyboardFocus';
import { Card } from './Card';

export interface SubtaskCardProps {
  parent: TodoRow;
  /** In creation order. */
  subtasks: TodoRow[];
  /** The new subtask's text, emptied by the panel when another task is shown. */
  draft: string;
  onDraftChange: (text: string) => void;
}

export function SubtaskCard({ parent, subtasks, draft, onDraftChange }: SubtaskCardProps) {
  const select = useTaskStore((s) => s.select);
  const toggleTodo = useTaskStore((s) => s.toggleTodo);
  const deleteTodo = useTaskStore((s) => s.deleteTodo);
  const addSubtask = useTaskStore((s) => s.addSubtask);
  const done = subtasks.filter((t) => t.completed).length;
  // The "+" is tinted while the new subtask's field holds the keyboard.
  const [focused, setFocused] = useState(false);
  const draftInput = useKeyboardFocus<HTMLInputElement>(setFocused);

  return (
    <Card data="subtasks" caption={subtasks.length > 0 ? `子任务 · 已完成 ${done}/${subtasks.length}` : '子任务'}>
      <div className="flex flex-col">
        {subtasks.map((sub) => (
          <div key={sub.id} className="group/dsub flex items-center gap-2 rounded-md py-1" data-detail-sub={sub.id}>
            <button
              type="button"
              title={sub.completed ? '标记为未完成' : '标记为已完成'}
              className={`flex h-3.5 w-3.5 shrink-0 items-center justify-center rounded-full border-[1.5px] transition-colors ${
                sub.completed ? 'border-sky-500 bg-sky-500' : 'border-slate-300 hover:border-sky-500'
              }`}
              onClick={() => runAction(toggleTodo(sub.id))}
            >
              {sub.completed ? <Check size={9} strokeWidth={3.5} className="text-[#fff]" /> : null}
            </button>
            <button
              type="button"
              title={sub.title}
              className={`min-w-0 flex-1 truncate text-left text-[12.5px] ${
                sub.completed ? 'text-slate-400 line-through' : 'text-slate-700 hover:text-sky-600'
              }`}
              onClick={() => select(sub.id)}
            >
              {sub.title}
            </button>
            <button
              type="button"
              title="删除子任务"
              className="shrink-0 text-slate-400 hover:text-red-500 focus-visible:opacity-100 pointer-fine:opacity-0 pointer-fine:group-hover/dsub:opacity-100"
              onClick={() => runAction(deleteTodo(sub.id))}
            >
              <Trash2 size={11} />
            </button>
          </div>
        ))}
        <label className={`flex items-center gap-2 py-1 ${focused ? 'text-sky-500' : 'text-slate-400'}`}>
          <Plus size={12} className="shrink-0" />
          <input
            ref={draftInput}
            className="min-w-0 flex-1 bg-transparent text-xs text-slate-700 outline-none placeholder:text-slate-400"
            placeholder="添加子任务，回车确认"
            value={draft}
            onChange={(e) => onDraftChange(e.target.value)}
            onKeyDown={(e) => {
              if (pressedKey(e) !== 'Enter') return;
              e.preventDefault();
              if (draft.trim() === '') return;
              runAction(addSubtask(parent.id, draft));
              onDraftChange('');
            }}
          />
        </label>
      </div>
    </Card>
  );
}
