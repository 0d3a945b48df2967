import type { ThumbItem } from '../data/images';
import { runAction, useTaskStore } from '../store';

export interface ThumbStripProps {
  items: ThumbItem[];
  size: 56 | 40;
  className: string;
  onStripClick: () => void;
}

/** Image thumbnails of a task; a thumbnail opens the preview, the strip around them the task. */
export function ThumbStrip({ items, size, className, onStripClick }: ThumbStripProps) {
  const openImagePreview = useTaskStore((s) => s.openImagePreview);
  return (
    <div data-thumbs="" className={`flex flex-wrap ${className}`} onClick={onStripClick}>
      {items.map((thumb) => (
        <button
          key={thumb.id}
          type="button"
          title="查看大图"
          className="shrink-0 overflow-hidden rounded-lg border border-slate-200"
          style={{ width: size, height: size }}
          onClick={(e) => {
            e.stopPropagation();
            runAction(openImagePreview(thumb.id));
          }}
        >
          <img src={thumb.src} alt="" loading="lazy" draggable={false} className="h-full w-full object-cover" />
        </button>
      ))}
    </div>
  );
}
