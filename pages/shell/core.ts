// Script side of the bridge to our window shell (docs/shell-bridge.md).
// Everything here is safe to import in a plain browser: nothing touches the
// bridge until a function is called, and `inShell` tells callers whether to.

export interface ShellBridge {
  readonly label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  deliver?(text: string): void;
}

declare global {
  interface Window {
    __BRISKLIST_IPC__?: ShellBridge;
  }
}

/** DOM event through which the bridge hands native events to the page. */
export const ipcEventName = 'brisklist:ipc';

export interface IpcEventDetail {
  event: string;
  payload: unknown;
}

function bridge(): ShellBridge {
  const b = typeof window !== 'undefined' ? window.__BRISKLIST_IPC__ : undefined;
  if (!b) throw new Error('当前不在桌面程序中运行');
  return b;
}

/** True when the page runs inside the desktop program's window shell. */
export function inShell(): boolean {
  return typeof window !== 'undefined' && window.__BRISKLIST_IPC__ !== undefined;
}

/** Label of the window this page runs in ("main" or "drawer"). */
export function currentLabel(): string {
  return bridge().label;
}

/**
 * The shell reads a request as UTF-8 JSON, in which a lone UTF-16 surrogate (a
 * backup file may hold one: JSON.parse keeps it) has no form, so it refused the
 * whole request. Every text goes as well-formed text instead: a lone surrogate
 * becomes U+FFFD, as the data layer stores it in both engines.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(cmd, wellFormed(args) as Record<string, unknown>)) as T;
  } catch (error) {
    // The shell knows no Chinese: its refusal of a request it could not read comes
    // by its kind alone.
    if (shellErrorKind(error) === 'InvalidRequest') throw new ShellError(invalidRequestText, 'InvalidRequest');
    throw error;
  }
}

/** What the user reads when the shell could not read a request at all. */
export const invalidRequestText = '请求格式无效，桌面程序无法处理';

/**
 * The value with every text in it well-formed (see `invoke`); arrays and plain
 * objects are copied only where something changed.
 */
export function wellFormed(value: unknown): unknown {
  if (typeof value === 'string') return value.isWellFormed() ? value : value.toWellFormed();
  if (Array.isArray(value)) {
    let copy: unknown[] | undefined;
    value.forEach((item: unknown, i) => {
      const made = wellFormed(item);
      if (made !== item) (copy ??= [...value])[i] = made;
    });
    return copy ?? value;
  }
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    let copy: Record<string, unknown> | undefined;
    for (const [key, item] of Object.entries(value)) {
      const made = wellFormed(item);
      const name = wellFormed(key) as string;
      if (made === item && name === key) continue;
      copy ??= { ...value };
      if (name !== key) delete copy[key];
      copy[name] = made;
    }
    return copy ?? value;
  }
  return value;
}

/** What kind of failure the shell refused a call with (`error.kind`, set by the bridge). */
export type ShellErrorKind =
  | 'Failed'
  | 'InvalidArgs'
  | 'NotFound'
  | 'NotAllowed'
  | 'Unsupported'
  | 'MissingState'
  /** The transaction or select the call names has ended, or was never open. */
  | 'Ended'
  /** The database stayed locked by another connection (a restore's transaction) past the wait for it. */
  | 'Busy'
  /** The request was not a JSON object `{cmd, args}` the shell could read. */
  | 'InvalidRequest';

/** The error that rejects a refused call: the shell's message, with its kind beside it. */
export class ShellError extends Error {
  constructor(
    message: string,
    readonly kind: ShellErrorKind,
  ) {
    super(message);
    this.name = 'ShellError';
  }
}

/** The kind of a shell refusal, or undefined for anything else that was thrown. */
export function shellErrorKind(error: unknown): ShellErrorKind | undefined {
  if (!(error instanceof Error) || !('kind' in error)) return undefined;
  const { kind } = error;
  return typeof kind === 'string' ? (kind as ShellErrorKind) : undefined;
}

/** The text to show for a failure, whatever was thrown. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export type UnlistenFn = () => void;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

let nextHandlerId = 1;

/**
 * Listens to a shell event. Resolves once the shell knows about the listener, so
 * events queued for this window before it listened arrive after that point.
 */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const id = nextHandlerId++;
  const onIpc = (e: Event) => {
    const detail = (e as CustomEvent<IpcEventDetail>).detail;
    if (detail && detail.event === event) handler({ event, payload: detail.payload as T });
  };
  window.addEventListener(ipcEventName, onIpc);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (err) {
    window.removeEventListener(ipcEventName, onIpc);
    throw err;
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    window.removeEventListener(ipcEventName, onIpc);
    invoke('plugin:event|unlisten', { event, handler: id }).catch(() => undefined);
  };
}

/**
 * Shell event of a quit the user asked for, sent once the windows are hidden and
 * the keys typed before the quit have been handled.
 */
export const exitRequestedEvent = 'shell://exit-requested';

interface ExitRequestDetail extends IpcEventDetail {
  /** Hands the shell work to wait for before it ends the program. */
  waitUntil?: (work: Promise<unknown>) => void;
}

/**
 * Runs `handler` when the program is about to quit; the program waits for the
 * promise it returns (a hung page is left behind, docs/shell-bridge.md). Needs no
 * registration with the shell, which sends this event to every page.
 */
export function onExitRequested(handler: () => Promise<unknown> | undefined): UnlistenFn {
  const onIpc = (e: Event) => {
    const detail = (e as CustomEvent<ExitRequestDetail>).detail;
    if (detail?.event !== exitRequestedEvent) return;
    const work = handler();
    if (work) detail.waitUntil?.(work);
  };
  window.addEventListener(ipcEventName, onIpc);
  return () => window.removeEventListener(ipcEventName, onIpc);
}

/** Sends an event to every window, this one included. */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}
