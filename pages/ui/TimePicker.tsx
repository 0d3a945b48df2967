import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { ChevronDown, Clock } from 'lucide-react';
import { revealInside } from './reveal';
import { useOutsideClick } from './useOutsideClick';
import { pickerPanelClass, pickerTriggerClass } from './DatePicker';
import { pad2 } from '../data/time';

export interface TimePickerProps {
  value: string | null;
  onChange: (time: string) => void;
  disabled?: boolean;
  placeholder?: string;
  defaultTime?: string;
}

export const hourOptions = Array.from({ length: 24 }, (_, i) => i);
export const minuteOptions = Array.from({ length: 60 }, (_, i) => i);
export const timeRowHeight = 32;

/** Hour and minute shown by the picker: the value, else the default, else 09:00. */
export function currentTimeParts(value: string | null, defaultTime?: string): { hour: number; minute: number } {
  const [h, m] = (value || defaultTime || '09:00').split(':');
  const hour = Number.parseInt(h ?? '', 10);
  const minute = Number.parseInt(m ?? '', 10);
  return { hour: Number.isNaN(hour) ? 9 : hour, minute: Number.isNaN(minute) ? 0 : minute };
}

/** Scroll offset that centres a row in a column. */
export function centredOffset(index: number, columnHeight: number): number {
  return Math.max(0, index * timeRowHeight - columnHeight / 2 + timeRowHeight / 2);
}

export function TimePicker({ value, onChange, disabled = false, placeholder = '选择时间', defaultTime }: TimePickerProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const hourCol = useRef<HTMLDivElement>(null);
  const minuteCol = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClick(rootRef, open, close);
  const shown = open && !disabled;
  // The panel opens in the page flow, below the trigger: in a scrolling card (the
  // detail panel on a low screen) it would open out of sight.
  useEffect(() => {
    if (shown && rootRef.current) revealInside(rootRef.current);
  }, [shown]);
  const { hour, minute } = currentTimeParts(value, defaultTime);

  useLayoutEffect(() => {
    if (!shown) return;
    for (const [col, index] of [
      [hourCol.current, hour],
      [minuteCol.current, minute],
    ] as const) {
      if (col) col.scrollTop = centredOffset(index, col.clientHeight);
    }
    // Centre only when the panel opens, not on every pick.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- see above
  }, [shown]);

  const column = (
    label: string,
    options: number[],
    current: number,
    highlight: boolean,
    pick: (n: number) => void,
    ref: RefObject<HTMLDivElement>,
  ) => (
    <div className="flex-1">
      <div className="mb-1 text-center text-[10.5px] text-slate-400">{label}</div>
      <div
        ref={ref}
        className="h-40 overflow-y-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        data-time-column={label}
      >
        {options.map((n) => (
          <button
            key={n}
            type="button"
            className={`block w-full rounded-md text-center text-xs tabular-nums ${
              highlight && n === current ? 'bg-sky-500 text-[#fff]' : 'text-slate-600 hover:bg-sky-50'
            }`}
            style={{ height: timeRowHeight }}
            aria-pressed={highlight && n === current}
            onClick={() => pick(n)}
          >
            {pad2(n)}
          </button>
        ))}
      </div>
    </div>
  );

  return (
    <div ref={rootRef} className="w-full">
      <button
        type="button"
        title="选择时间"
        className={pickerTriggerClass({ open: shown, disabled })}
        onClick={() => setOpen((o) => !o)}
      >
        <Clock size={13} className="shrink-0 text-slate-400" />
        <span className={`flex-1 truncate ${value ? '' : 'text-slate-400'}`}>{value || placeholder}</span>
        <ChevronDown size={13} className={`shrink-0 text-slate-400 transition-transform ${shown ? 'rotate-180' : ''}`} />
      </button>
      {shown && (
        <div className={`${pickerPanelClass} flex gap-2`}>
          {column('时', hourOptions, hour, true, (h) => onChange(`${pad2(h)}:${pad2(minute)}`), hourCol)}
          {column(
            '分',
            minuteOptions,
            minute,
            Boolean(value),
            (m) => {
              onChange(`${pad2(hour)}:${pad2(m)}`);
              setOpen(false);
            },
            minuteCol,
          )}
        </div>
      )}
    </div>
  );
}
