import type { ReactNode } from 'react';

export function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <div className="mb-2.5 flex items-center gap-2">
      <span aria-hidden="true" className="h-3.5 w-1 rounded-full bg-sky-500" />
      <span className="text-[13px] font-semibold text-slate-700">{children}</span>
    </div>
  );
}

export function Section({ title, children, attr }: { title?: string; children: ReactNode; attr?: string }) {
  return (
    <section className="border-t border-slate-100 py-3" data-settings-section={attr ?? title ?? ''}>
      {title && <SectionTitle>{title}</SectionTitle>}
      {children}
    </section>
  );
}

const rowFrame = 'flex items-center gap-3 rounded-lg border border-slate-200 bg-white px-3 py-2 [&+*]:mt-2';

export function RowText({ name, description, children }: { name: string; description: ReactNode; children?: ReactNode }) {
  return (
    <div className="min-w-0 flex-1">
      <div className="text-xs text-slate-600">{name}</div>
      <div className="mt-0.5 text-[11px] leading-4 text-slate-400">{description}</div>
      {children}
    </div>
  );
}

export interface SwitchRowProps {
  name: string;
  description: ReactNode;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
  attr?: string;
}

/** A setting that is on or off; the whole row toggles it. */
export function SwitchRow({ name, description, checked, disabled = false, onChange, attr }: SwitchRowProps) {
  return (
    <label className={`${rowFrame} cursor-pointer`} data-setting={attr ?? name}>
      <RowText name={name} description={description} />
      <input
        type="checkbox"
        className="h-4 w-4 shrink-0 accent-sky-500"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
    </label>
  );
}

export function ButtonRow({
  name,
  description,
  children,
  attr,
}: {
  name: string;
  description: ReactNode;
  children: ReactNode;
  attr?: string;
}) {
  return (
    <div className={rowFrame} data-setting={attr ?? name}>
      <RowText name={name} description={description} />
      {children}
    </div>
  );
}

/** The small bordered buttons of the settings (update check, guide, backups). */
export const smallButton =
  'rounded-md border border-slate-200 px-2 py-1 text-xs text-slate-600 hover:border-sky-300 hover:text-sky-600 disabled:opacity-40 disabled:hover:border-slate-200 disabled:hover:text-slate-600';

export const actionButton =
  'flex flex-1 items-center justify-center gap-1 rounded-lg border border-slate-200 bg-white p-2 text-xs text-slate-600 hover:border-sky-300 hover:text-sky-600 disabled:opacity-40 disabled:hover:border-slate-200 disabled:hover:text-slate-600';
