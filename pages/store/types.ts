// The shapes the task store carries and the store's own contract: its 22 state
// keys and its 47 actions, in the order in which the store declares them.
import type {
  ImageRow,
  ListDeleteMode,
  ListRow,
  TagChanges,
  TagRow,
  ThumbItem,
  TodoCreateOptions,
  TodoPatch,
  TodoRow,
  TodoTagRow,
} from '../data';

// The repository's shapes of a task edit, a tag edit and a list removal are the store's too.
export type { ListDeleteMode, TagChanges, TodoPatch } from '../data';

export type SmartViewKey = 'all' | 'today' | 'upcoming' | 'flagged' | 'overdue' | 'completed';

/** What the main area shows. */
export type ViewSelector =
  { type: 'smart'; key: SmartViewKey } | { type: 'list'; id: number } | { type: 'tags'; ids: number[] } | { type: 'stats' };

export interface ToastRecord {
  message: string;
  /** Runs when the user asks to undo; completes asynchronously. */
  undo?: () => Promise<void>;
  /** Only deletion toasts are marked: later deletions merge into them. */
  kind?: 'delete';
  /** How many deletions the toast stands for. */
  count?: number;
  /** Milliseconds; the toast component's default applies when absent. */
  duration?: number;
}

export interface PreviewImage {
  /** The full image as a data URL. */
  src: string;
  name: string;
}

export interface LoadedData {
  lists: ListRow[];
  todos: TodoRow[];
  tags: TagRow[];
  todoTags: TodoTagRow[];
}

export type NotifyPermission = 'granted' | 'default' | 'denied' | 'unsupported';

export type Theme = 'light' | 'dark' | 'system';

/** Thumbnails of every task that has images, keyed by task id, in image order. */
export type ThumbMap = Readonly<Record<number, ThumbItem[]>>;

/** Options of `addTodo`: the repository's create options plus the list the caller wants. */
export interface AddTodoOptions extends TodoCreateOptions {
  listId?: number | null;
}

export type DropPosition = 'above' | 'below';

export interface InitOptions {
  skipSeed?: boolean;
}

/** Options of `refreshAll`; the payload of "brisklist:data-changed" (null meaning none). */
export interface RefreshOptions {
  thumbsTouched?: boolean;
}

export interface TaskState {
  ready: boolean;
  initError: string | null;
  lists: ListRow[];
  todos: TodoRow[];
  tags: TagRow[];
  todoTags: TodoTagRow[];
  images: ImageRow[];
  thumbs: ThumbMap;
  preview: PreviewImage | null;
  view: ViewSelector;
  selectedId: number | null;
  search: string;
  showCompleted: boolean;
  toast: ToastRecord | null;
  recycleOpen: boolean;
  deletedItems: TodoRow[];
  recycleCount: number;
  notifyPermission: NotifyPermission;
  notifyEnabled: boolean;
  theme: Theme;
  sidebarCollapsed: boolean;
  onboardingOpen: boolean;
}

/**
 * The asynchronous actions reject with the repository's error; callers that do not
 * wait for them hand them to `runAction`, which shows the message as a toast.
 */
export interface TaskActions {
  toggleTheme(): void;
  setSidebarCollapsed(collapsed: boolean): void;
  setOnboardingOpen(open: boolean): void;
  completeOnboarding(): void;
  init(options?: InitOptions): Promise<void>;
  refreshAll(options?: RefreshOptions | null): Promise<void>;
  setView(view: ViewSelector): void;
  jumpToTodo(id: number): void;
  select(id: number | null): void;
  setSearch(search: string): void;
  setShowCompleted(show: boolean): void;
  showToast(toast: ToastRecord): void;
  dismissToast(): void;
  addList(name: string): Promise<void>;
  renameList(id: number, name: string): Promise<void>;
  removeList(id: number, mode: ListDeleteMode): Promise<void>;
  addTodo(title: string, options?: AddTodoOptions): Promise<void>;
  updateTodo(id: number, patch: TodoPatch): Promise<void>;
  toggleTodo(id: number): Promise<void>;
  batchToggle(ids: number[]): Promise<void>;
  batchDelete(ids: number[]): Promise<void>;
  deleteTodo(id: number): Promise<void>;
  reorderTodo(draggedId: number, targetId: number, position: DropPosition): Promise<void>;
  reorderSubtask(draggedId: number, targetId: number, position: DropPosition): Promise<void>;
  moveTodoToList(id: number, listId: number): Promise<void>;
  clearCompleted(): Promise<void>;
  addSubtask(parentId: number, title: string): Promise<void>;
  addTag(name: string, color?: string): Promise<void>;
  updateTag(id: number, changes: TagChanges): Promise<void>;
  removeTag(id: number): Promise<void>;
  toggleTodoTag(todoId: number, tagId: number): Promise<void>;
  loadImages(todoId: number): Promise<void>;
  addTodoImage(todoId: number, fileName: string, dataUrl: string): Promise<void>;
  removeTodoImage(imageId: number): Promise<void>;
  openImagePreview(imageId: number, name?: string): Promise<void>;
  closePreview(): void;
  openRecycle(): Promise<void>;
  closeRecycle(): void;
  restoreFromBin(id: number): Promise<void>;
  purgeFromBin(id: number): Promise<void>;
  emptyBin(): Promise<void>;
  requestNotifyPermission(): Promise<void>;
  setNotifyEnabled(enabled: boolean): void;
  scanReminders(silent: boolean): Promise<void>;
  exportBackup(): Promise<void>;
  importBackup(file?: File | null): Promise<void>;
  /** A backup's text, whole or as it is read in pieces. */
  restoreFromText(text: string | AsyncIterable<string>): Promise<void>;
}

export type TaskStore = TaskState & TaskActions;

export type StoreSet = (partial: Partial<TaskState>) => void;
export type StoreGet = () => TaskStore;
