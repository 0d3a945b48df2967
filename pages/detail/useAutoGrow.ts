import { useLayoutEffect, type RefObject } from 'react';

/**
 * Lets a one-row text area grow with its text up to `maxPx`, then scroll.
 * Measured after every change of the text, before the browser paints.
 */
export function useAutoGrow(ref: RefObject<HTMLTextAreaElement | null>, text: string, maxPx: number): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = 'auto';
    // scrollHeight leaves out the border, which a border-box height includes.
    const full = el.scrollHeight + el.offsetHeight - el.clientHeight;
    el.style.height = `${Math.min(full, maxPx)}px`;
    el.style.overflowY = full > maxPx ? 'auto' : 'hidden';
  }, [ref, text, maxPx]);
}
