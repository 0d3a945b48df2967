import { useEffect, type RefObject } from 'react';

/**
 * While `active`, calls `onOutside` for every pointer press on the page whose
 * target lies outside the element held by `ref`.
 */
export function useOutsideClick(ref: RefObject<HTMLElement | null>, active: boolean, onOutside: () => void): void {
  useEffect(() => {
    if (!active) return;
    const onDown = (e: PointerEvent) => {
      const el = ref.current;
      if (!el) return;
      const target = e.target;
      if (target instanceof Node && !el.contains(target)) onOutside();
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [ref, active, onOutside]);
}
