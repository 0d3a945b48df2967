import { useEffect, useState } from 'react';
import { isHintSeen, onHintSeen } from '../store/flags';
import { useTaskStore } from '../store';

export interface HintBubbleProps {
  id: string;
  text: string;
  side?: 'bottom' | 'top';
  align?: 'left' | 'right';
  delay?: number;
}

/** A one-time tip placed against its (positioned) parent control. */
export function HintBubble({ id, text, side = 'bottom', align = 'left', delay = 0 }: HintBubbleProps) {
  const [seen, setSeen] = useState(() => isHintSeen(id));
  const [delayPassed, setDelayPassed] = useState(false);
  const guideOpen = useTaskStore((s) => s.onboardingOpen);

  useEffect(() => onHintSeen((seenId) => seenId === id && setSeen(true)), [id]);

  useEffect(() => {
    if (delay <= 0) return;
    const timer = window.setTimeout(() => setDelayPassed(true), delay);
    return () => window.clearTimeout(timer);
  }, [delay]);

  if (seen || guideOpen || (delay > 0 && !delayPassed)) return null;
  return (
    <div
      role="tooltip"
      data-hint={id}
      className={`hint-pop pointer-events-none absolute z-40 whitespace-nowrap rounded-lg border border-slate-200 bg-white px-2.5 py-1.5 text-[11px] leading-4 font-normal text-slate-500 shadow-lg ${
        side === 'top' ? 'bottom-full mb-1.5' : 'top-full mt-1.5'
      } ${align === 'right' ? 'right-0' : 'left-0'}`}
    >
      {text}
    </div>
  );
}
