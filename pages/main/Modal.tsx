import type { ReactNode } from 'react';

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

/** A backdrop over the whole window holding a card whose clicks stay inside it. */
export function Modal({ onDismiss, cardClass, mark, children, over }: ModalProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/30" onClick={onDismiss} {...{ [mark]: '' }}>
      <div
        role="dialog"
        aria-modal="true"
        className={`rounded-2xl border border-slate-200 bg-white shadow-lg ${cardClass}`}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
      {over}
    </div>
  );
}
