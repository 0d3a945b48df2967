import { X } from 'lucide-react';

export interface CloseButtonProps {
  /** The tooltip, naming the key that does the same, e.g. "关闭 (Esc)". */
  title: string;
  onClick(): void;
  /** Size and placement of the button. */
  className?: string;
  iconSize?: number;
}

/** The small grey ✕ in the corner of a dialog or side panel. */
export function CloseButton({ title, onClick, className = 'h-6 w-6', iconSize = 14 }: CloseButtonProps) {
  return (
    <button
      type="button"
      title={title}
      className={`flex items-center justify-center rounded-md text-slate-400 hover:bg-slate-100 hover:text-slate-600 ${className}`}
      onClick={onClick}
    >
      <X size={iconSize} />
    </button>
  );
}
