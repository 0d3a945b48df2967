import { useCallback, useEffect, useRef, useState } from 'react';
import { DayPicker } from 'react-day-picker';
import { zhCN } from 'react-day-picker/locale';
import { CalendarDays, ChevronDown } from 'lucide-react';
import { revealInside } from './reveal';
import { useOutsideClick } from './useOutsideClick';
import { formatLocalDate } from '../data/time';
import { fullDateLabel, textToLocalDate } from './dateText';

export interface DatePickerProps {
  value: string | null;
  onChange: (date: string) => void;
  onClear: () => void;
  disabled?: boolean;
  placeholder?: string;
}

const triggerBase =
  'flex w-full items-center gap-2 rounded-lg border px-2.5 py-1.5 text-left text-xs text-slate-700 transition-colors';
export const pickerTriggerClass = ({ open, disabled }: { open: boolean; disabled: boolean }) =>
  `${triggerBase} ${open ? 'border-sky-300 ring-2 ring-sky-100' : 'border-slate-200 hover:border-slate-300'} ${
    disabled ? 'pointer-events-none opacity-40' : ''
  }`;
export const pickerPanelClass = 'mt-1.5 rounded-xl border border-slate-200 bg-white p-2 shadow-lg';

// Styling of the calendar through its own class slots (no library stylesheet).
const calendarClasses = {
  root: 'relative text-slate-700',
  months: 'relative',
  month: 'space-y-1',
  month_caption: 'flex h-7 items-center px-1 text-[13px] font-medium',
  caption_label: '',
  nav: 'absolute right-0 top-0 flex items-center gap-0.5',
  button_previous: 'flex h-7 w-7 items-center justify-center rounded-md text-slate-500 hover:bg-slate-100 hover:text-slate-700',
  button_next: 'flex h-7 w-7 items-center justify-center rounded-md text-slate-500 hover:bg-slate-100 hover:text-slate-700',
  chevron: 'h-3.5 w-3.5 fill-current',
  // Fixed columns, so in a narrow popover the day buttons give up a little width
  // instead of pushing the week past the panel's edge.
  month_grid: 'w-full table-fixed border-collapse',
  weekdays: '',
  weekday: 'h-6 text-center text-[11px] font-normal text-slate-400',
  week: '',
  day: 'p-0 text-center',
  day_button: 'mx-auto block h-8 w-8 max-w-full rounded-lg text-xs hover:bg-sky-50 hover:text-sky-700',
  outside: 'invisible',
  hidden: 'invisible',
  disabled: 'opacity-40',
};

export function DatePicker({ value, onChange, onClear, disabled = false, placeholder = '选择日期' }: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsideClick(rootRef, open, close);
  const shown = open && !disabled;
  // The panel opens in the page flow, below the trigger: in a scrolling card (the
  // detail panel on a low screen) it would open out of sight.
  useEffect(() => {
    if (shown && rootRef.current) revealInside(rootRef.current);
  }, [shown]);

  return (
    <div ref={rootRef} className="w-full">
      <button
        type="button"
        title="选择日期"
        className={pickerTriggerClass({ open: shown, disabled })}
        onClick={() => setOpen((o) => !o)}
      >
        <CalendarDays size={13} className="shrink-0 text-slate-400" />
        <span className={`flex-1 truncate ${value ? '' : 'text-slate-400'}`}>{value ? fullDateLabel(value) : placeholder}</span>
        <ChevronDown size={13} className={`shrink-0 text-slate-400 transition-transform ${shown ? 'rotate-180' : ''}`} />
      </button>
      {shown && (
        <div className={pickerPanelClass}>
          <DayPicker
            mode="single"
            locale={zhCN}
            weekStartsOn={1}
            showOutsideDays={false}
            selected={textToLocalDate(value)}
            onSelect={(day) => {
              // Clicking the selected day again reports no day: keep the value.
              if (!day) return;
              onChange(formatLocalDate(day));
              setOpen(false);
            }}
            labels={{ labelDayButton: (date) => `dp-${formatLocalDate(date)}` }}
            modifiersClassNames={{ selected: 'dpb-selected', today: 'dpb-today' }}
            classNames={calendarClasses}
          />
          <div className="mt-1 flex items-center gap-2 border-t border-slate-100 pt-1.5 text-xs">
            <button
              type="button"
              className="rounded-md px-2 py-1 text-sky-600 hover:bg-sky-50"
              onClick={() => {
                onChange(formatLocalDate(new Date()));
                setOpen(false);
              }}
            >
              今天
            </button>
            {value && (
              <button
                type="button"
                className="rounded-md px-2 py-1 text-slate-500 hover:bg-slate-100 hover:text-red-500"
                onClick={() => {
                  onClear();
                  setOpen(false);
                }}
              >
                清除日期
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
