import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useLatest } from './useLatest';
import { pressedKey } from './keys';
import type { LucideIcon } from 'lucide-react';
import { createPortal } from 'react-dom';

export interface ContextMenuItem {
  id: string;
  label: string;
  icon?: LucideIcon;
  onSelect?: () => void;
  danger?: boolean;
  disabled?: boolean;
  /** Tooltip of a disabled entry. */
  hint?: string;
  hidden?: boolean;
  separatorBefore?: boolean;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
}

const edgeMargin = 8;

/** Moves a box of the given size at (left, top) inside the viewport, keeping 8 px from the edges. */
export function clampMenuPosition(
  left: number,
  top: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  return {
    left: left + width > viewportWidth - edgeMargin ? Math.max(edgeMargin, viewportWidth - width - edgeMargin) : left,
    top: top + height > viewportHeight - edgeMargin ? Math.max(edgeMargin, viewportHeight - height - edgeMargin) : top,
  };
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y, placed: false });
  const closeRef = useLatest(onClose);

  // Measured and moved inside the window before the first paint, so the menu is
  // never seen at its unadjusted place.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.left = `${x}px`;
    el.style.top = `${y}px`;
    const { width, height } = el.getBoundingClientRect();
    const next = clampMenuPosition(x, y, width, height, window.innerWidth, window.innerHeight);
    setPos({ ...next, placed: true });
  }, [x, y]);

  useEffect(() => {
    const close = () => closeRef.current();
    const onKey = (e: KeyboardEvent) => {
      if (pressedKey(e) === 'Escape') close();
    };
    const onDown = (e: PointerEvent) => {
      const el = ref.current;
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
    };
  }, [closeRef]);

  const shown = items.filter((item) => !item.hidden);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-context-menu=""
      className="fixed z-50 min-w-44 rounded-xl border border-slate-200 bg-white p-1 shadow-lg"
      style={{ left: pos.left, top: pos.top, visibility: pos.placed ? 'visible' : 'hidden' }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {shown.map((item) => {
        const Icon = item.icon;
        return (
          <div key={item.id}>
            {item.separatorBefore && <div className="my-1 h-px bg-slate-100" role="separator" />}
            <button
              type="button"
              role="menuitem"
              data-menu-item={item.id}
              disabled={item.disabled}
              title={item.disabled ? (item.hint ?? '功能开发中') : undefined}
              className={`flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left text-[12.5px] ${
                item.disabled
                  ? 'cursor-not-allowed text-slate-300'
                  : item.danger
                    ? 'text-red-500 hover:bg-red-50'
                    : 'text-slate-600 hover:bg-slate-100 hover:text-slate-800'
              }`}
              onClick={() => {
                if (item.disabled) return;
                item.onSelect?.();
                onClose();
              }}
            >
              {Icon && <Icon size={13} className="shrink-0" />}
              <span className="truncate">{item.label}</span>
            </button>
          </div>
        );
      })}
    </div>,
    document.body,
  );
}
