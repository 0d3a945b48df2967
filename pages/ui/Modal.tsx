import { useRef, type ReactNode, type Ref } from 'react';
import { useFocusTrap } from './useFocusTrap';

export interface BackdropProps {
  /** A click on the backdrop (one the card did not stop). */
  onDismiss(): void;
  /** Marks the backdrop for tests and styles, e.g. "data-settings-dialog". */
  mark?: string;
  /** Stacking and tint of the layer. */
  className?: string;
  /**
   * Dismiss only on a click whose press began on the backdrop itself, so a swipe
   * that starts on the card and is let go outside it keeps the dialog open.
   */
  pressedHere?: boolean;
  /** Given, the layer itself can take the focus (for a focus trap on the whole layer). */
  layerRef?: Ref<HTMLDivElement>;
  children: ReactNode;
}

/** The dimmed layer over the whole window that every dialog sits on. */
export function Backdrop({
  onDismiss,
  mark,
  className = 'z-50 bg-slate-900/30',
  pressedHere = false,
  layerRef,
  children,
}: BackdropProps) {
  const pressOnBackdrop = useRef(false);
  return (
    <div
      ref={layerRef}
      tabIndex={layerRef ? -1 : undefined}
      className={`fixed inset-0 flex items-center justify-center outline-none ${className}`}
      onPointerDown={(e) => {
        pressOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (!pressedHere) onDismiss();
        else if (e.target === e.currentTarget && pressOnBackdrop.current) onDismiss();
        pressOnBackdrop.current = false;
      }}
      {...(mark ? { [mark]: '' } : {})}
    >
      {children}
    </div>
  );
}

export interface ModalProps {
  /** A click on the backdrop. */
  onDismiss(): void;
  /** Sizes, spacing and shadow of the card. */
  cardClass: string;
  /** Marks the backdrop for tests and styles, e.g. "data-settings-dialog". */
  mark?: string;
  /** Marks the card itself, e.g. "data-recycle-bin". */
  cardMark?: string;
  /** The dialog's accessible name. */
  label?: string;
  children: ReactNode;
  /** Drawn above the card inside the same backdrop. */
  over?: ReactNode;
}

/**
 * A backdrop over the whole window holding a card whose clicks stay inside it.
 * The card keeps the keyboard focus while it is open.
 */
export function Modal({ onDismiss, cardClass, mark, cardMark, label, children, over }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card);
  return (
    <Backdrop onDismiss={onDismiss} mark={mark}>
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={`rounded-2xl border border-slate-200 bg-white outline-none ${cardClass}`}
        onClick={(e) => e.stopPropagation()}
        {...(cardMark ? { [cardMark]: '' } : {})}
      >
        {children}
      </div>
      {over}
    </Backdrop>
  );
}
