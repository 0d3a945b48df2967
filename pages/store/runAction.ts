// One failure policy for actions started without waiting (a click, a timer, an
// event): the failure's message becomes a toast instead of vanishing. Every toast
// that carries a failure takes its text from `failureText`: our own messages are
// Chinese, and a database engine's error text is shown as the engine wrote it.
import { errorMessage } from '../shell/core';
import type { ToastRecord } from './types';

export type RunAction = (work: Promise<unknown> | (() => Promise<unknown>)) => void;

/** A failure as the user reads it: its message. */
export function failureText(error: unknown): string {
  return errorMessage(error);
}

export function createRunAction(showToast: (toast: ToastRecord) => void): RunAction {
  return (work) => {
    let running: Promise<unknown>;
    try {
      running = typeof work === 'function' ? work() : work;
    } catch (error) {
      running = Promise.reject(error);
    }
    running.catch((error: unknown) => showToast({ message: failureText(error) }));
  };
}
