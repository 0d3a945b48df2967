import { useEffect, useRef } from 'react';
import { X } from 'lucide-react';
import { useTaskStore } from '../../store';
import { pressedKey } from '../keys';
import { useFocusTrap } from '../useFocusTrap';

export function ImagePreview() {
  const preview = useTaskStore((s) => s.preview);
  const closePreview = useTaskStore((s) => s.closePreview);

  // Escape belongs to the preview alone while it is open: taken in the capture
  // phase and stopped there, so the page's own Escape rules (closing the detail
  // panel, clearing the search) never see it.
  useEffect(() => {
    if (!preview) return;
    const onKey = (e: KeyboardEvent) => {
      if (pressedKey(e) !== 'Escape') return;
      e.stopImmediatePropagation();
      e.stopPropagation();
      closePreview();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [preview, closePreview]);

  const layer = useRef<HTMLDivElement>(null);
  useFocusTrap(layer, preview !== null);

  if (!preview) return null;
  return (
    <div
      ref={layer}
      role="dialog"
      aria-label="图片预览"
      tabIndex={-1}
      className="fixed inset-0 outline-none z-60 flex items-center justify-center bg-slate-900/70 p-4 sm:p-10"
      onClick={closePreview}
    >
      <img
        src={preview.src}
        alt={preview.name}
        draggable={false}
        className="max-h-full max-w-full rounded-xl border border-white/20 object-contain shadow-2xl"
        onClick={(e) => e.stopPropagation()}
      />
      <button
        type="button"
        title="关闭 (Esc)"
        aria-label="关闭预览"
        className="absolute top-4 right-4 flex h-10 w-10 items-center justify-center rounded-full bg-white/90 text-slate-700 hover:bg-white active:bg-slate-200 sm:top-6 sm:right-6"
        onClick={(e) => {
          e.stopPropagation();
          closePreview();
        }}
      >
        <X size={18} />
      </button>
    </div>
  );
}
