// Placeholder until the quick panel lands.
export function DrawerPanel() {
  return <div data-drawer-panel className="h-full" />;
}
