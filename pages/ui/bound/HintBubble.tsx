import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isHintSeen, onHintSeen } from '../../store/flags';
import { useTaskStore } from '../../store';

export interface HintBubbleProps {
  id: string;
  text: string;
  side?: 'bottom' | 'top';
  align?: 'left' | 'right';
  delay?: number;
}

/** Space between the bubble and its control. */
export const hintGapPx = 6;

/**
 * A one-time tip placed against its (positioned) parent control.
 *
 * The bubble is fixed to the window at the place its control gives it, rather
 * than positioned inside the control: a control inside a scrolling column (the
 * sidebar's recycle bin) would clip a bubble laid out within the column, and a
 * 52 px collapsed sidebar would show two characters of it. It stays in the
 * control's place in the element tree, so the stacking order is the page's own:
 * at z-index 40 over the page, under the detail panel's and the dialogs' backdrops.
 */
export function HintBubble({ id, text, side = 'bottom', align = 'left', delay = 0 }: HintBubbleProps) {
  const [seen, setSeen] = useState(() => isHintSeen(id));
  const [delayPassed, setDelayPassed] = useState(false);
  const guideOpen = useTaskStore((s) => s.onboardingOpen);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const shown = !seen && !guideOpen && (delay <= 0 || delayPassed);

  useEffect(() => onHintSeen((seenId) => seenId === id && setSeen(true)), [id]);

  useEffect(() => {
    if (delay <= 0) return;
    const timer = window.setTimeout(() => setDelayPassed(true), delay);
    return () => window.clearTimeout(timer);
  }, [delay]);

  const place = () => {
    const bubble = bubbleRef.current;
    const control = bubble?.parentElement;
    if (!bubble || !control) return;
    const c = control.getBoundingClientRect();
    const left = align === 'right' ? c.right - bubble.offsetWidth : c.left;
    const top = side === 'top' ? c.top - hintGapPx - bubble.offsetHeight : c.bottom + hintGapPx;
    bubble.style.left = `${left}px`;
    bubble.style.top = `${top}px`;
  };
  const placeRef = useRef(place);
  placeRef.current = place;

  // After every render: the owner's render may have moved the control (the
  // sidebar collapsing drops the headings above it).
  useLayoutEffect(() => {
    if (shown) placeRef.current();
  });

  // And whenever something else moves it: a scrolled column, a resized window.
  useEffect(() => {
    const bubble = bubbleRef.current;
    const control = bubble?.parentElement;
    if (!shown || !control) return;
    const follow = () => placeRef.current();
    window.addEventListener('resize', follow);
    window.addEventListener('scroll', follow, true);
    const resized = new ResizeObserver(follow);
    resized.observe(control);
    return () => {
      window.removeEventListener('resize', follow);
      window.removeEventListener('scroll', follow, true);
      resized.disconnect();
    };
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={bubbleRef}
      role="tooltip"
      data-hint={id}
      className="hint-pop pointer-events-none fixed z-40 rounded-lg border border-slate-200 bg-white px-2.5 py-1.5 text-[11px] leading-4 font-normal whitespace-nowrap text-slate-500 shadow-lg"
    >
      {text}
    </div>
  );
}
