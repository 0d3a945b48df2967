// What every group of actions gets from the store that holds it.
import type { RunAction } from './runAction';
import type { StoreGet, StoreSet } from './types';

export interface StoreContext {
  set: StoreSet;
  get: StoreGet;
  /** True for the main page's store, false for the quick panel's. */
  isMainPage: boolean;
  runAction: RunAction;
}
