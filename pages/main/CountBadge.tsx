export type BadgeTone = 'muted' | 'info' | 'active' | 'danger';

const toneClass: Record<BadgeTone, string> = {
  danger: 'bg-red-100 text-red-600',
  info: 'bg-sky-100 text-sky-700',
  active: 'bg-sky-500 text-[#fff]',
  muted: 'bg-slate-100 text-slate-500',
};

/** A count pill; nothing at all for zero. */
export function CountBadge({ n, tone = 'muted' }: { n: number; tone?: BadgeTone }) {
  if (n === 0) return null;
  return (
    <span
      data-count-badge={tone}
      className={`inline-flex h-5 min-w-5 shrink-0 items-center justify-center rounded-full px-1.5 text-[11px] leading-5 ${toneClass[tone]}`}
    >
      {n}
    </span>
  );
}
