import type { ReactNode } from 'react';

export interface TaskGroupProps {
  label: string;
  /** The spacing between cards: the done-by-date view sets its cards further apart. */
  gapClass: string;
  children: ReactNode;
}

/** One labelled group of cards (by date or by list) in the task column. */
export function TaskGroup({ label, gapClass, children }: TaskGroupProps) {
  return (
    <section data-group={label}>
      <div className="mb-1 text-xs text-slate-400">{label}</div>
      <div className={`flex flex-col ${gapClass}`}>{children}</div>
    </section>
  );
}
