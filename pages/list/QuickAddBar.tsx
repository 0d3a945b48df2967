import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { CalendarDays, CornerDownLeft, Flag, Plus, Tag } from 'lucide-react';
import { nextFullHour, todayText } from '../data/time';
import { failureText, useTaskStore } from '../store';
import { DatePicker } from '../ui/DatePicker';
import { TimePicker } from '../ui/TimePicker';
import { ToggleSwitch } from '../ui/ToggleSwitch';
import { pressedKey } from '../ui/keys';
import { useOutsideClick } from '../ui/useOutsideClick';
import { loadQuickPrefs, quickAddTargetName, quickDueValue, saveQuickPrefs, switchTimeOn } from './quickAdd';

type Popover = 'due' | 'tag' | '';

const iconButton = 'flex h-7 w-7 shrink-0 items-center justify-center rounded-md transition-colors';

export function QuickAddBar() {
  const lists = useTaskStore((s) => s.lists);
  const tags = useTaskStore((s) => s.tags);
  const view = useTaskStore((s) => s.view);
  const addTodo = useTaskStore((s) => s.addTodo);
  const showToast = useTaskStore((s) => s.showToast);

  const [text, setText] = useState('');
  const [flagged, setFlagged] = useState(false);
  const [prefs] = useState(loadQuickPrefs);
  const [hasDate, setHasDate] = useState(prefs.hasDate);
  const [hasTime, setHasTime] = useState(prefs.hasTime);
  const [date, setDate] = useState('');
  const [time, setTime] = useState('');
  const [tagIds, setTagIds] = useState<number[]>([]);
  const [popover, setPopover] = useState<Popover>('');
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => saveQuickPrefs({ hasDate, hasTime }), [hasDate, hasTime]);
  const closePopover = useCallback(() => setPopover(''), []);
  useOutsideClick(rootRef, popover !== '', closePopover);

  const due = quickDueValue({ hasDate, hasTime, date, time });
  const target = quickAddTargetName(view, lists);

  // The text as typed now, for a failure that arrives after the bar was cleared.
  const textRef = useRef(text);
  useEffect(() => {
    textRef.current = text;
  }, [text]);

  const submit = () => {
    const title = text;
    if (!title.trim()) return;
    const entered = { flagged, hasDate, hasTime, date, time, tagIds };
    addTodo(title, { flagged: flagged ? 1 : 0, due_at: due, tagIds }).catch((error: unknown) => {
      showToast({ message: failureText(error) });
      // Give back everything that was set, unless the user has started another task;
      // tags deleted meanwhile are left out, so that sending again succeeds.
      if (textRef.current !== '') return;
      const known = new Set(useTaskStore.getState().tags.map((t) => t.id));
      setText(title);
      setFlagged(entered.flagged);
      setHasDate(entered.hasDate);
      setHasTime(entered.hasTime);
      setDate(entered.date);
      setTime(entered.time);
      setTagIds(entered.tagIds.filter((id) => known.has(id)));
    });
    setText('');
    setFlagged(false);
    setHasDate(true);
    setHasTime(false);
    setDate('');
    setTime('');
    setTagIds([]);
    setPopover('');
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    const key = pressedKey(e);
    if (key === 'Enter') {
      e.preventDefault();
      submit();
    } else if (key === 'Escape') {
      setPopover('');
    }
  };

  const toggleDuePopover = () => {
    if (popover !== 'due' && !date) setDate(todayText());
    setPopover((p) => (p === 'due' ? '' : 'due'));
  };

  const onTimeSwitch = (on: boolean) => {
    if (!on) {
      setHasTime(false);
      return;
    }
    const next = switchTimeOn({ hasDate, hasTime, date, time }, todayText(), nextFullHour());
    setHasTime(true);
    setDate(next.date);
    setTime(next.time);
  };

  return (
    <div
      ref={rootRef}
      data-quick-add=""
      className="relative flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-2.5 focus-within:border-sky-300 focus-within:ring-2 focus-within:ring-sky-100"
    >
      <Plus size={16} className="shrink-0 text-slate-300" />
      <input
        type="text"
        value={text}
        placeholder={`添加到「${target}」，回车快速创建`}
        className="min-w-0 flex-1 bg-transparent text-sm text-slate-800 outline-none placeholder:text-slate-400"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <button
        type="button"
        title="旗标"
        aria-pressed={flagged}
        className={`${iconButton} ${flagged ? 'bg-orange-50 text-orange-500' : 'text-slate-400 hover:bg-slate-100'}`}
        onClick={() => setFlagged((f) => !f)}
      >
        <Flag size={13} className={flagged ? 'fill-orange-400' : ''} />
      </button>
      <button
        type="button"
        title="日期与时间"
        aria-pressed={due !== null}
        className={`${iconButton} ${due !== null ? 'bg-sky-50 text-sky-600' : 'text-slate-400 hover:bg-slate-100'}`}
        onClick={toggleDuePopover}
      >
        <CalendarDays size={13} />
      </button>
      <button
        type="button"
        title="标签"
        aria-pressed={tagIds.length > 0}
        className={`${iconButton} ${tagIds.length > 0 ? 'bg-sky-50 text-sky-600' : 'text-slate-400 hover:bg-slate-100'}`}
        onClick={() => setPopover((p) => (p === 'tag' ? '' : 'tag'))}
      >
        <Tag size={13} />
      </button>
      {text.trim() !== '' && (
        <button
          type="button"
          title="创建待办"
          className="flex shrink-0 items-center gap-0.5 rounded-md bg-sky-500 px-2 py-1 text-[11px] text-[#fff] hover:bg-sky-600"
          // The caret stays in the field, as after Enter: the next title is typed
          // straight into the emptied bar (the button itself goes with the text).
          onMouseDown={(e) => e.preventDefault()}
          onClick={submit}
        >
          <CornerDownLeft size={11} /> 创建
        </button>
      )}

      {popover === 'due' && (
        <div
          data-due-popover=""
          className="absolute top-full right-0 z-20 mt-1.5 flex w-64 flex-col gap-1.5 rounded-xl border border-slate-200 bg-white p-3 shadow-lg"
        >
          <div className="flex items-center justify-between text-xs text-slate-600">
            <span>日期</span>
            <ToggleSwitch
              checked={hasDate}
              onChange={(on) => {
                setHasDate(on);
                if (!on) setHasTime(false);
              }}
            />
          </div>
          <DatePicker
            value={date || null}
            disabled={!hasDate}
            onChange={setDate}
            onClear={() => {
              setDate('');
              setTime('');
              setHasTime(false);
            }}
          />
          <div className={`flex items-center justify-between text-xs text-slate-600 ${hasDate ? '' : 'opacity-40'}`}>
            <span>时间</span>
            <ToggleSwitch checked={hasTime} disabled={!hasDate} onChange={onTimeSwitch} />
          </div>
          <TimePicker
            value={hasTime && time ? time : null}
            disabled={!hasDate || !hasTime}
            onChange={setTime}
            defaultTime={nextFullHour().time}
          />
        </div>
      )}

      {popover === 'tag' && (
        <div
          data-tag-popover=""
          className="absolute top-full right-0 z-20 mt-1.5 w-56 rounded-xl border border-slate-200 bg-white p-2 shadow-lg"
        >
          {tags.length === 0 && <div className="px-2 py-1.5 text-xs text-slate-400">还没有标签，可在左侧栏创建</div>}
          <div className="max-h-64 overflow-y-auto">
            {tags.map((tag) => {
              const chosen = tagIds.includes(tag.id);
              return (
                <button
                  key={tag.id}
                  type="button"
                  aria-pressed={chosen}
                  className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-xs text-slate-600 hover:bg-slate-100"
                  onClick={() => setTagIds((ids) => (ids.includes(tag.id) ? ids.filter((i) => i !== tag.id) : [...ids, tag.id]))}
                >
                  <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: tag.color }} />
                  <span className="min-w-0 flex-1 truncate">{tag.name}</span>
                  {chosen && <span className="text-sky-500">✓</span>}
                </button>
              );
            })}
          </div>
          {tagIds.length > 0 && (
            <button
              type="button"
              className="mt-1 w-full rounded-lg px-2 py-1.5 text-left text-xs text-slate-400 hover:bg-slate-100 hover:text-slate-600"
              onClick={() => {
                setTagIds([]);
                setPopover('');
              }}
            >
              清除已选标签
            </button>
          )}
        </div>
      )}
    </div>
  );
}
