import type { ReactNode } from 'react';

export interface StatCardProps {
  label: string;
  value: string;
  /** Text colour class of the first line. */
  tone: string;
  icon: ReactNode;
}

export function StatCard({ label, value, tone, icon }: StatCardProps) {
  return (
    <div className="flex flex-col gap-1 rounded-xl border border-slate-200 bg-white px-4 py-3" data-stat-card={label}>
      <div className={`flex items-center gap-1.5 text-xs ${tone}`}>
        {icon}
        <span>{label}</span>
      </div>
      <div className="text-[22px] leading-7 font-medium text-slate-700" data-stat-value="">
        {value}
      </div>
    </div>
  );
}
