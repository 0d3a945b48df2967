import type { ReactNode } from 'react';

export const cardClass = 'rounded-lg border border-slate-200 bg-white px-3 py-2';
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
