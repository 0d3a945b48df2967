import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { inShell } from '../shell/core';
import { dragRegionAttribute } from '../shell/window';
import { useTaskStore } from '../store';
import { WindowControls } from './WindowControls';

/** Page-internal event the sidebar answers by collapsing or expanding. */
export const toggleSidebarEvent = 'bl:toggle-sidebar';

// The shell's mark acts only for presses directly on the marked element, so
// every bare stretch of the bar carries it and the controls do not.
const drag = { [dragRegionAttribute]: '' };

export function TitleBar() {
  const collapsed = useTaskStore((s) => s.sidebarCollapsed);
  const shell = inShell();
  return (
    <header {...drag} className="flex h-10 shrink-0 items-center gap-2 border-b border-slate-200 bg-slate-50 pl-4 select-none">
      <div {...drag} className="flex items-center gap-2">
        <span aria-hidden="true" className="h-2.5 w-2.5 rounded-full bg-red-500" />
        <span {...drag} className="text-sm leading-none font-semibold">
          素笺
        </span>
        <span {...drag} className="text-[11px] leading-none text-slate-400">
          待办
        </span>
      </div>
      <button
        type="button"
        title={collapsed ? '展开侧栏' : '收起侧栏'}
        className="flex h-7 w-7 items-center justify-center rounded-md text-slate-400 transition-colors duration-200 hover:bg-slate-200/70 hover:text-slate-600"
        onClick={() => window.dispatchEvent(new CustomEvent(toggleSidebarEvent))}
      >
        {collapsed ? <PanelLeftOpen size={14} /> : <PanelLeftClose size={14} />}
      </button>
      <div {...drag} className="h-full flex-1" />
      {shell && <WindowControls />}
    </header>
  );
}
