// The task store of this page and everything the pages use from pages/store/.
import { createRunAction } from './runAction';
import { createTaskStore } from './taskStore';
import { isQuickPanelAddress } from './pageKind';
import { reloadWhenReplaced, showSaveProblems } from './saveNotices';

/** This page's store: a hook with a selector for components, `getState` for everything else. */
export const useTaskStore = createTaskStore({ isMainPage: !isQuickPanelAddress() });

// Writes the browser's storage refused are reported on this page's toast; a restore
// made in another tab makes this page read its data again.
showSaveProblems(useTaskStore.getState);
reloadWhenReplaced(useTaskStore.getState);

/**
 * Starts an action without waiting for it; a failure is shown as a toast with the
 * error's message. Use it for every action started from a click, timer or event.
 */
export const runAction = createRunAction((toast) => useTaskStore.getState().showToast(toast));

export { createTaskStore, binRetentionDays, type TaskStoreHook, type TaskStoreOptions } from './taskStore';
export type * from './types';
export {
  buildTaskView,
  completedDayLabel,
  countSmartViews,
  groupByList,
  smartViewTitles,
  splitSmartView,
  unknownListName,
  type DateGroup,
  type ListGroup,
  type SmartCounts,
  type TaskViewModel,
} from './viewModel';
export {
  dataChangedEvent,
  dataChangedPayload,
  drawerEnabledEvent,
  emitDataChanged,
  emitDrawerEnabled,
  onDataChanged,
  onDrawerEnabled,
  reloadOnDataChanged,
  setDrawerTrayItem,
  setWindowTheme,
  type DataChangedPayload,
} from './bridge';
export {
  hasUserData,
  isHintSeen,
  isOnboardingDone,
  markHintSeen,
  markOnboardingDone,
  onHintSeen,
  shouldShowOnboarding,
  type DataCounts,
} from './flags';
export {
  askNotifyPermission,
  loadNotificationApi,
  notificationsWanted,
  notifyPermissionState,
  showNotification,
} from './notifications';
export { backupFileName, openBackupFile, saveBackupFile, type BackupFile } from './backupFiles';
export { applyTheme, watchSystemTheme } from './theme';
export { createRunAction, failureText, type RunAction } from './runAction';

declare global {
  interface Window {
    __brisklistStore?: typeof useTaskStore;
  }
}

// Browser tests drive the store of a real page without its UI (for example the
// backup actions, whose buttons live in the settings dialog). Only the browser-test
// build (vite mode "e2e") carries the hook, and then only when the address asks for
// it ("?debug-store"); a release build compiles the whole branch away.
if (
  import.meta.env.MODE === 'e2e' &&
  typeof window !== 'undefined' &&
  typeof location !== 'undefined' &&
  new URLSearchParams(location.search).has('debug-store')
) {
  window.__brisklistStore = useTaskStore;
}
