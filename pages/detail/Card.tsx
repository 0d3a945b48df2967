import type { ReactNode } from 'react';

/** A card's shape without its colours, for a card whose colours change with its state. */
export const cardShapeClass = 'rounded-lg border px-3 py-2';
export const cardClass = `${cardShapeClass} border-slate-200 bg-white`;
export const captionClass = 'mb-1 text-[11px] text-slate-400';

/** One card of the detail panel: a white box headed by a small caption. */
export function Card({
  caption,
  children,
  className = '',
  data,
}: {
  caption: ReactNode;
  children: ReactNode;
  className?: string;
  /** Value of the card's data-detail-card attribute, for finding it in tests and styles. */
  data?: string;
}) {
  return (
    <section className={`${cardClass} ${className}`} data-detail-card={data}>
      <div className={captionClass}>{caption}</div>
      {children}
    </section>
  );
}
