import { useRef, useState, type KeyboardEvent } from 'react';
import { pressedKey } from '../ui/keys';

export interface InlineFieldProps {
  initial?: string;
  placeholder?: string;
  className?: string;
  /** Enter or leaving the field; called once per opening. */
  onCommit(text: string): void;
  /** Escape. */
  onCancel(): void;
}

/**
 * A one-line name field that commits on Enter and on losing focus. Enter closes
 * the field, and closing it blurs it: the `settled` mark makes that second
 * trigger a no-op, so one Enter never adds a list or tag twice.
 */
export function InlineField({ initial = '', placeholder, className = '', onCommit, onCancel }: InlineFieldProps) {
  const [text, setText] = useState(initial);
  const settled = useRef(false);
  const settle = (then: () => void) => {
    if (settled.current) return;
    settled.current = true;
    then();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const key = pressedKey(e);
    if (key === 'Enter') {
      e.preventDefault();
      settle(() => onCommit(text));
    } else if (key === 'Escape') {
      // The page's own Escape handling (overlay, search) must not see this one.
      e.stopPropagation();
      settle(onCancel);
    }
  };
  return (
    <input
      autoFocus
      value={text}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => settle(() => onCommit(text))}
      className={`min-w-0 rounded-md border border-sky-300 bg-white px-2 py-1 text-[13px] text-slate-700 outline-none ${className}`}
    />
  );
}
