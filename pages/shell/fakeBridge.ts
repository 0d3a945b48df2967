// Test double of the shell bridge: installs `window.__BRISKLIST_IPC__` with
// command handlers, records every call, and delivers events like the shell does.
import { ipcEventName, type IpcEventDetail, type ShellBridge } from './core';

export type CommandHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Map<string, CommandHandler>;
  on(cmd: string, handler: CommandHandler): void;
  /** Delivers an event to this page, as the shell does. */
  deliver(event: string, payload: unknown): void;
  uninstall(): void;
}

export function installFakeBridge(label = 'main'): FakeBridge {
  if (typeof window === 'undefined') {
    // Unit tests run in node: give them a minimal window with DOM events.
    (globalThis as { window?: unknown }).window = Object.assign(new EventTarget(), { __BRISKLIST_IPC__: undefined });
  }
  const calls: FakeBridge['calls'] = [];
  const handlers = new Map<string, CommandHandler>();
  const deliver = (event: string, payload: unknown) => {
    const detail: IpcEventDetail = { event, payload: JSON.parse(JSON.stringify(payload ?? null)) };
    window.dispatchEvent(new CustomEvent(ipcEventName, { detail }));
  };
  const fake: ShellBridge = {
    label,
    async invoke(cmd, args = {}) {
      // Round-trip through JSON like the real transport.
      const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ cmd, args: sent });
      const h = handlers.get(cmd);
      if (h) return JSON.parse(JSON.stringify((await h(sent)) ?? null));
      if (cmd === 'plugin:event|listen') return sent.handler;
      if (cmd === 'plugin:event|unlisten') return null;
      if (cmd === 'plugin:event|emit') {
        deliver(String(sent.event), sent.payload);
        return null;
      }
      if (cmd === 'plugin:event|emit_to') {
        if (sent.target === label) deliver(String(sent.event), sent.payload);
        return null;
      }
      throw new Error(`command ${cmd} not found`);
    },
  };
  window.__BRISKLIST_IPC__ = fake;
  return {
    calls,
    handlers,
    on: (cmd, handler) => void handlers.set(cmd, handler),
    deliver,
    uninstall: () => {
      delete window.__BRISKLIST_IPC__;
    },
  };
}
