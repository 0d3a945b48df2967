// One failure policy for actions started without waiting (a click, a timer, an
// event): the failure's message becomes a toast instead of vanishing.
import { errorMessage } from '../shell/core';
import type { ToastRecord } from './types';

export type RunAction = (work: Promise<unknown> | (() => Promise<unknown>)) => void;

export function createRunAction(showToast: (toast: ToastRecord) => void): RunAction {
  return (work) => {
    let running: Promise<unknown>;
    try {
      running = typeof work === 'function' ? work() : work;
    } catch (error) {
      running = Promise.reject(error);
    }
    running.catch((error: unknown) => showToast({ message: errorMessage(error) }));
  };
}
