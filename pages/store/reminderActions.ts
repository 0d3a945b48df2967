// The reminder scan and the notification settings. A due task is stamped as
// reminded whether or not a notification went out, so it reminds once per due.
import * as repo from '../data';
import type { StoreContext } from './context';
import { inShell } from '../shell/core';
import { askNotifyPermission, notificationsWanted, notifyPermissionState, showNotification } from './notifications';
import { settingKeys, writeSetting } from './storage';
import type { NotifyPermission, TaskActions } from './types';

/** More due tasks than this give one summary notification instead of one each. */
const maxSingleNotifications = 3;

export function reminderBody(reminder: repo.DueReminder): string {
  return reminder.parentTitle !== null ? `【${reminder.parentTitle}】${reminder.todo.title}` : reminder.todo.title;
}

export function createReminderActions({
  set,
  get,
  runAction,
}: StoreContext): Pick<TaskActions, 'requestNotifyPermission' | 'setNotifyEnabled' | 'scanReminders'> {
  // The desktop's notification service may start after the program (a session that
  // brings it up late): the answer read at start-up is asked again before a scan
  // decides, since a due task is stamped whether or not a notification went out.
  async function currentPermission(): Promise<NotifyPermission> {
    if (!inShell()) return get().notifyPermission;
    const now = await notifyPermissionState();
    if (now !== get().notifyPermission) set({ notifyPermission: now });
    return now;
  }

  return {
    async requestNotifyPermission() {
      set({ notifyPermission: await askNotifyPermission() });
    },

    setNotifyEnabled(enabled) {
      writeSetting(settingKeys.notifyEnabled, enabled ? '1' : '0');
      set({ notifyEnabled: enabled });
      if (enabled) runAction(get().requestNotifyPermission());
    },

    async scanReminders(silent) {
      const { todos } = get();
      if (todos.length === 0) return;
      const now = repo.nowText();
      const due = repo.selectDueReminders(todos, now);
      if (due.length === 0) return;
      if (notificationsWanted(await currentPermission())) {
        if (due.length > maxSingleNotifications) {
          // The click opens the first due task. The overdue view would not hold them
          // all: it shows no subtasks, nor a task due this very second.
          const first = due[0].todo.id;
          await showNotification('素笺', `你有 ${due.length} 条已到期的提醒，点击查看`, {
            onClick: () => get().jumpToTodo(first),
            opens: { todo: first },
          });
        } else {
          for (const reminder of due) {
            await showNotification('素笺提醒', reminderBody(reminder), {
              onClick: () => get().jumpToTodo(reminder.todo.id),
              opens: { todo: reminder.todo.id },
            });
          }
        }
      }
      for (const reminder of due) await repo.updateTodo(reminder.todo.id, { notified_at: now });
      // No change event: the other window sees the stamps at its next reload.
      set({ todos: await repo.getAllTodos() });
      if (!silent) get().showToast({ message: `提醒：${due.length} 条待办已到时间` });
    },
  };
}
