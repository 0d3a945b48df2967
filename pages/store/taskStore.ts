// The page's one task store: state, start (`init`), reload (`refreshAll`), the
// small page-state actions and the theme, with the data actions gathered from
// their own modules.
import { create } from 'zustand';
import * as repo from '../data';
import { errorMessage, inShell } from '../shell/core';
import { createBackupActions } from './backupActions';
import { setDrawerTrayItem } from './bridge';
import type { StoreContext } from './context';
import { markOnboardingDone } from './flags';
import { createImageBinActions } from './imageBinActions';
import { createListActions, createTagActions } from './listTagActions';
import { initialNotifyPermission, notifyPermissionState } from './notifications';
import { loadAll, loadThumbs, readRecycleCount } from './reads';
import { createReminderActions } from './reminderActions';
import { createRunAction } from './runAction';
import { isDrawerEnabledSetting, readSetting, settingKeys, writeSetting } from './storage';
import { createTaskActions } from './taskActions';
import { applyTheme, isDarkTheme, nextTheme, readThemeSetting, watchSystemTheme } from './theme';
import { withStableRows } from './stableRows';
import type { StoreSet, TaskState, TaskStore } from './types';

/** Recycle-bin rows older than this are removed at every page start. */
export const binRetentionDays = 30;

export interface TaskStoreOptions {
  /**
   * The main page's store; the quick panel's is not. Only the main page's store
   * sets the native window frame's theme, so the quick panel cannot reset it.
   */
  isMainPage: boolean;
}

function initialState(): TaskState {
  return {
    ready: false,
    initError: null,
    lists: [],
    todos: [],
    tags: [],
    todoTags: [],
    images: [],
    thumbs: {},
    preview: null,
    view: { type: 'smart', key: 'all' },
    selectedId: null,
    search: '',
    showCompleted: false,
    toast: null,
    recycleOpen: false,
    deletedItems: [],
    recycleCount: 0,
    notifyPermission: initialNotifyPermission(),
    notifyEnabled: readSetting(settingKeys.notifyEnabled) !== '0',
    theme: readThemeSetting(),
    sidebarCollapsed: readSetting(settingKeys.sidebarCollapsed) === '1',
    onboardingOpen: false,
  };
}

export function createTaskStore({ isMainPage }: TaskStoreOptions) {
  const store = create<TaskStore>()((rawSet, get) => {
    // Every update keeps the held rows that a re-read found unchanged (stableRows.ts).
    const set: StoreSet = (partial) => rawSet(withStableRows(get(), partial));
    const runAction = createRunAction((toast) => get().showToast(toast));
    const context: StoreContext = { set, get, isMainPage, runAction };
    let initPromise: Promise<void> | null = null;

    const state = initialState();
    return {
      ...state,

      toggleTheme() {
        const theme = nextTheme(get().theme);
        writeSetting(settingKeys.theme, theme);
        applyTheme({ dark: isDarkTheme(theme), explicit: theme !== 'system', ownsWindowFrame: isMainPage });
        set({ theme });
      },

      setSidebarCollapsed(collapsed) {
        writeSetting(settingKeys.sidebarCollapsed, collapsed ? '1' : '0');
        set({ sidebarCollapsed: collapsed });
      },

      setOnboardingOpen(open) {
        set({ onboardingOpen: open });
      },

      completeOnboarding() {
        markOnboardingDone();
        set({ onboardingOpen: false });
      },

      init(options) {
        if (initPromise) return initPromise;
        const skipSeed = options?.skipSeed === true;
        let failed = false;
        const run = (async () => {
          try {
            watchSystemTheme(() => get().theme, { ownsWindowFrame: isMainPage });
            // Neither needs the other, so they go out together.
            await Promise.all([
              skipSeed ? null : repo.seedIfEmpty(),
              repo.purgeExpiredTodos(binRetentionDays).catch(() => {
                // An old bin row left for the next start never stops this one.
              }),
            ]);
            await get().refreshAll({ thumbsTouched: true });
            if (inShell()) {
              const permission = notifyPermissionState().then((answer) => set({ notifyPermission: answer }));
              // The start scan must know the real permission: tasks that fell due while
              // the program was closed would otherwise be stamped and never shown.
              if (!skipSeed) await permission;
              if (!skipSeed) void setDrawerTrayItem(isDrawerEnabledSetting());
            }
            if (!skipSeed) await get().scanReminders(true);
            set({ initError: null });
          } catch (error) {
            failed = true;
            initPromise = null;
            set({ initError: errorMessage(error) });
          }
        })();
        // A step that throws before the run's first wait has already failed it by
        // now; keeping that run would answer every retry with the old failure.
        if (!failed) initPromise = run;
        return run;
      },

      async refreshAll(options) {
        // The reads go out together: one after the other they cost the sum of their
        // round trips, and they hold nothing that the others need.
        const [loaded, thumbs, recycleCount] = await Promise.all([
          loadAll(),
          options?.thumbsTouched === true ? loadThumbs() : null,
          readRecycleCount(),
        ]);
        set(thumbs ? { ready: true, ...loaded, thumbs, recycleCount } : { ready: true, ...loaded, recycleCount });
        const { selectedId } = get();
        if (selectedId !== null) set({ images: await repo.getImages(selectedId) });
      },

      setView(view) {
        set({ view, selectedId: null, showCompleted: false });
      },

      jumpToTodo(id) {
        const row = get().todos.find((t) => t.id === id);
        if (!row) return;
        set({ view: { type: 'list', id: row.list_id }, selectedId: id, showCompleted: false });
        runAction(get().loadImages(id));
      },

      select(id) {
        set({ selectedId: id });
        if (id === null) set({ images: [] });
        else runAction(get().loadImages(id));
      },

      setSearch(search) {
        set({ search });
      },

      setShowCompleted(showCompleted) {
        set({ showCompleted });
      },

      showToast(toast) {
        set({ toast });
      },

      dismissToast() {
        set({ toast: null });
      },

      ...createListActions(context),
      ...createTaskActions(context),
      ...createTagActions(context),
      ...createImageBinActions(context),
      ...createReminderActions(context),
      ...createBackupActions(context),
    };
  });

  // The page starts in its theme before anything paints from the store.
  const { theme } = store.getState();
  applyTheme({ dark: isDarkTheme(theme), explicit: theme !== 'system', ownsWindowFrame: isMainPage });
  return store;
}

export type TaskStoreHook = ReturnType<typeof createTaskStore>;
