// Placeholder until the main page lands.
export function MainApp() {
  return <div className="flex h-full items-center justify-center text-slate-500">素笺</div>;
}
