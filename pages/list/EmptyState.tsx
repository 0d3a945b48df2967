export function EmptyState({ text }: { text: string }) {
  return (
    <div
      data-empty-state=""
      className="rounded-xl border border-dashed border-slate-200 px-4 py-10 text-center text-[13px] text-slate-400"
    >
      {text}
    </div>
  );
}
