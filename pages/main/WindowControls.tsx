import { useEffect, useState } from 'react';
import { Copy, Minus, Square, X } from 'lucide-react';
import { currentWindow } from '../shell/window';

const buttonClass =
  'flex h-full w-11 items-center justify-center text-slate-400 transition-colors hover:bg-slate-200/70 hover:text-slate-600';

const ignore = () => undefined;

export function WindowControls() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | null = null;
    const refresh = () => {
      currentWindow
        .isMaximized()
        .then((m) => {
          if (alive) setMaximized(m);
        })
        .catch(ignore);
    };
    currentWindow
      .onResized(refresh)
      .then((off) => {
        if (!alive) {
          off();
          return;
        }
        unlisten = off;
        refresh();
      })
      .catch(ignore);
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  return (
    <div className="flex h-full" data-window-controls="">
      <button type="button" title="最小化" className={buttonClass} onClick={() => void currentWindow.minimize().catch(ignore)}>
        <Minus size={14} />
      </button>
      <button
        type="button"
        title={maximized ? '还原' : '最大化'}
        className={buttonClass}
        onClick={() => void currentWindow.toggleMaximize().catch(ignore)}
      >
        {maximized ? <Copy size={12} /> : <Square size={12} />}
      </button>
      <button
        type="button"
        title="关闭"
        className={`${buttonClass} hover:bg-red-500 hover:text-[#fff]`}
        onClick={() => void currentWindow.close().catch(ignore)}
      >
        <X size={15} />
      </button>
    </div>
  );
}
