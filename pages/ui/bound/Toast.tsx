import { useEffect, useState } from 'react';
import { Undo2, X } from 'lucide-react';
import { runAction, useTaskStore, type ToastRecord } from '../../store';
import { isTypingTarget } from '../isTypingTarget';
import { isCtrlLetter } from '../keys';

export const toastDefaultMs = 5000;
const tickMs = 100;

/** Whole seconds left, rounded up, as the toast shows them. */
export function secondsLeft(remainingMs: number): number {
  return Math.ceil(Math.max(0, remainingMs) / 1000);
}

export function Toast() {
  const toast = useTaskStore((s) => s.toast);
  const dismissToast = useTaskStore((s) => s.dismissToast);
  const duration = toast?.duration ?? toastDefaultMs;
  // The countdown belongs to one record: a new record shows its full time from
  // its very first frame, not the leftover of the one it replaced.
  const [countdown, setCountdown] = useState<{ record: ToastRecord | null; left: number }>({ record: null, left: 0 });
  const remaining = countdown.record === toast ? countdown.left : duration;

  // Each new record counts down from its own full duration, measured on the
  // clock rather than by counting ticks (timers drift in background windows).
  useEffect(() => {
    if (!toast) return;
    const total = toast.duration ?? toastDefaultMs;
    // A lasting notice (duration Infinity) stays until it is closed.
    if (!Number.isFinite(total)) return;
    const start = Date.now();
    const timer = window.setInterval(() => {
      const left = total - (Date.now() - start);
      if (left <= 0) {
        setCountdown({ record: toast, left: 0 });
        window.clearInterval(timer);
        dismissToast();
      } else {
        setCountdown({ record: toast, left });
      }
    }, tickMs);
    return () => window.clearInterval(timer);
  }, [toast, dismissToast]);

  const undo = toast?.undo;
  useEffect(() => {
    if (!undo) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isCtrlLetter(e, 'z')) return;
      if (isTypingTarget(document.activeElement)) return;
      e.preventDefault();
      runAction(undo);
      dismissToast();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [undo, dismissToast]);

  if (!toast) return null;
  const secs = secondsLeft(remaining);
  const lasting = !Number.isFinite(duration);
  return (
    <div
      role="status"
      data-toast=""
      // `w-max` keeps a centred box from shrinking to the half of the window right of
      // its anchor; the cap keeps it inside the window, and the message alone gives way
      // (one line, ellipsis) so that undo, the seconds and close always stay reachable.
      className="fixed bottom-6 left-1/2 z-50 w-max max-w-[calc(100vw-32px)] -translate-x-1/2 overflow-hidden rounded-xl text-[13px] shadow-lg"
      style={{ background: '#1e293b', color: '#f1f5f9' }}
    >
      <div className="flex items-center gap-3 whitespace-nowrap px-4 py-2.5">
        <span data-toast-message="" className="min-w-0 truncate" title={toast.message}>
          {toast.message}
        </span>
        {undo && (
          <button
            type="button"
            className="flex shrink-0 items-center gap-1 rounded-md bg-[#f1f5f9]/10 px-2 py-0.5 text-xs hover:bg-[#f1f5f9]/20"
            onClick={() => {
              runAction(undo);
              dismissToast();
            }}
          >
            <Undo2 size={12} /> 撤销
          </button>
        )}
        {!lasting && (
          <span
            data-toast-seconds=""
            className="w-5 shrink-0 text-center text-[11px] tabular-nums text-[#f1f5f9]/50"
            title={`${secs} 秒后自动关闭`}
          >
            {secs}s
          </span>
        )}
        <button type="button" title="关闭" className="shrink-0 text-[#f1f5f9]/60 hover:text-[#fff]" onClick={dismissToast}>
          <X size={13} />
        </button>
      </div>
      {!lasting && (
        <div
          data-toast-bar=""
          className="h-0.5 bg-[#f1f5f9]/40 transition-[width] duration-100 ease-linear"
          style={{ width: `${(remaining / duration) * 100}%` }}
        />
      )}
    </div>
  );
}
