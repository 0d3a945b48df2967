import { useRef, type ReactNode } from 'react';
import { useFocusTrap } from '../ui/useFocusTrap';

export interface ModalProps {
  /** A click on the backdrop. */
  onDismiss(): void;
  /** Sizes and spacing of the card. */
  cardClass: string;
  /** Marks the backdrop for tests and styles, e.g. "data-settings-dialog". */
  mark: string;
  children: ReactNode;
  /** Drawn above the card inside the same backdrop. */
  over?: ReactNode;
}

/**
 * A backdrop over the whole window holding a card whose clicks stay inside it.
 * The card keeps the keyboard focus while it is open.
 */
export function Modal({ onDismiss, cardClass, mark, children, over }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/30" onClick={onDismiss} {...{ [mark]: '' }}>
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        className={`rounded-2xl border border-slate-200 bg-white shadow-lg outline-none ${cardClass}`}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
      {over}
    </div>
  );
}
