import { useEffect, useLayoutEffect } from 'react';
import { Toast } from '../ui/bound/Toast';
import { ImagePreview } from '../ui/bound/ImagePreview';
import { ViewBoundary } from '../ui/ViewBoundary';
import { TaskList } from '../list/TaskList';
import { RecycleBin } from '../detail/RecycleBin';
import { StatsView } from '../detail/StatsView';
import { TaskDetailPanel } from '../detail/TaskDetailPanel';
import { runAction, useTaskStore } from '../store';
import { OnboardingDialog } from './OnboardingDialog';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { useStartupUpdateCheck } from './updateCheck';
import { useMainShortcuts } from './useMainShortcuts';
import { useShellEvents } from './useShellEvents';
import { useStartupDecisions } from './useStartupDecisions';
import { markFirstCard, markStartup, startupMarks } from './startupMarks';

export const reminderIntervalMs = 30_000;

/** Where an overlay's failure line sits: a small card that leaves the page usable. */
const floatingFailureClass =
  'absolute right-4 bottom-4 z-40 flex max-w-xs flex-col items-center gap-2 rounded-lg bg-white p-4 text-center shadow-lg';

function StartupScreen({ children }: { children: React.ReactNode }) {
  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <div className="flex min-h-0 flex-1 items-center justify-center">{children}</div>
    </div>
  );
}

export function MainApp() {
  const ready = useTaskStore((s) => s.ready);
  const initError = useTaskStore((s) => s.initError);
  const view = useTaskStore((s) => s.view);
  const selectedId = useTaskStore((s) => s.selectedId);
  const recycleOpen = useTaskStore((s) => s.recycleOpen);
  const init = useTaskStore((s) => s.init);

  // The store was started by the page entry, before the first render; `init` here
  // is the retry button's.
  useShellEvents();
  useEffect(() => {
    if (!ready) return;
    const timer = window.setInterval(() => runAction(useTaskStore.getState().scanReminders(false)), reminderIntervalMs);
    return () => window.clearInterval(timer);
  }, [ready]);
  // At the commit, before the paint: the moment the loaded page is in the document.
  useLayoutEffect(() => {
    if (!ready) return;
    markStartup(startupMarks.pageShown);
    return markFirstCard();
  }, [ready]);
  useStartupDecisions(ready);
  useStartupUpdateCheck();
  useMainShortcuts();

  if (initError !== null) {
    return (
      <StartupScreen>
        <div className="flex flex-col items-center gap-3 px-6 text-center" data-init-error="">
          <div className="text-sm font-medium text-red-500">本地数据库初始化失败</div>
          <div className="max-w-sm text-xs leading-relaxed break-all text-slate-400">{initError}</div>
          <button
            type="button"
            className="mt-1 rounded-lg border border-sky-300 px-4 py-1.5 text-[13px] text-sky-600 hover:bg-sky-50"
            onClick={() => void init()}
          >
            重试
          </button>
        </div>
      </StartupScreen>
    );
  }

  if (!ready) {
    return (
      <StartupScreen>
        <div className="text-sm text-slate-400">正在初始化本地数据库…</div>
      </StartupScreen>
    );
  }

  return (
    <div className="flex h-full flex-col">
      <TitleBar />
      <div className="relative flex min-h-0 flex-1" data-main-body="">
        <Sidebar />
        {/* A view that fails to draw shows its own failure; the sidebar, the
            settings and the restore stay usable around it. */}
        <ViewBoundary name={view.type === 'stats' ? '统计' : '任务列表'} resetKey={JSON.stringify(view)}>
          {view.type === 'stats' ? <StatsView /> : <TaskList />}
        </ViewBoundary>
        <ViewBoundary name="任务详情" resetKey={selectedId} className={floatingFailureClass}>
          <TaskDetailPanel />
        </ViewBoundary>
        <Toast />
        <ViewBoundary name="图片预览" className={floatingFailureClass}>
          <ImagePreview />
        </ViewBoundary>
        <ViewBoundary name="回收站" resetKey={recycleOpen} className={floatingFailureClass}>
          <RecycleBin />
        </ViewBoundary>
        <OnboardingDialog />
      </div>
    </div>
  );
}
