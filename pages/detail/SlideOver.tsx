import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useFocusTrap } from '../ui/useFocusTrap';
import { slideDurationMs, slideInFrames } from './slideTiming';

export interface SlideOverProps {
  open: boolean;
  onClose: () => void;
  children: ReactNode;
}

/**
 * A panel sliding in from the right edge over a dimming backdrop. Each change of
 * `open` cancels the step still pending from the previous one, so a quick
 * close-and-reopen never unmounts an open panel or slides in a closed one.
 */
export function SlideOver({ open, onClose, children }: SlideOverProps) {
  const [mounted, setMounted] = useState(open);
  const [shown, setShown] = useState(false);
  // Mounted at once on opening; marked not shown at once on closing.
  if (open && !mounted) setMounted(true);
  if (!open && shown) setShown(false);
  // The panel keeps the keyboard while open; closing gives the focus back at once, as it starts to slide out.
  const panel = useRef<HTMLElement>(null);
  useFocusTrap(panel, open);

  useEffect(() => {
    if (open) {
      let frame = 0;
      let left = slideInFrames;
      const step = () => {
        left -= 1;
        if (left <= 0) setShown(true);
        else frame = requestAnimationFrame(step);
      };
      frame = requestAnimationFrame(step);
      return () => cancelAnimationFrame(frame);
    }
    const timer = window.setTimeout(() => setMounted(false), slideDurationMs);
    return () => window.clearTimeout(timer);
  }, [open]);

  if (!mounted) return null;
  return (
    // The layer takes every click for as long as it is mounted, sliding included:
    // a click meant for the panel or its backdrop never reaches the card beneath.
    <div className="fixed inset-0 z-40" data-slide-over={shown ? 'shown' : 'hidden'}>
      <div
        className={`absolute inset-0 bg-slate-900/25 transition-opacity duration-300 ${shown ? 'opacity-100' : 'opacity-0'}`}
        onClick={onClose}
        data-slide-backdrop=""
      />
      <aside
        ref={panel}
        tabIndex={-1}
        data-slide-panel=""
        className={`absolute top-0 right-0 flex h-full w-[320px] max-w-[85vw] flex-col bg-white shadow-[0_25px_50px_-12px_rgba(0,0,0,0.25)] outline-none transition-transform duration-300 ease-[cubic-bezier(0,0,0.2,1)] ${
          shown ? 'translate-x-0' : 'translate-x-full'
        }`}
      >
        {children}
      </aside>
    </div>
  );
}
