// One-way flags in local storage: the first-run guide and each hint bubble, once
// seen, stay seen. A storage that cannot be read counts as seen, so a broken
// storage never nags the user.
import { readSettingOrFail, settingKeys, writeSetting } from './storage';

function flagSet(key: string): boolean {
  const read = readSettingOrFail(key);
  return !read.ok || read.value === '1';
}

export function isOnboardingDone(): boolean {
  return flagSet(settingKeys.onboardingDone);
}

export function markOnboardingDone(): void {
  writeSetting(settingKeys.onboardingDone, '1');
}

/** Browser automation drives the pages in tests; the guide would only get in its way. */
function drivenByAutomation(): boolean {
  try {
    return globalThis.navigator?.webdriver === true;
  } catch {
    return false;
  }
}

export function shouldShowOnboarding(): boolean {
  if (drivenByAutomation()) return false;
  return !isOnboardingDone();
}

export interface DataCounts {
  todos: number;
  tags: number;
  lists: number;
}

/** A database with a task, a tag or a second list belongs to someone who needs no guide. */
export function hasUserData(counts: DataCounts): boolean {
  return counts.todos > 0 || counts.tags > 0 || counts.lists > 1;
}

const hintListeners = new Set<(id: string) => void>();

export function isHintSeen(id: string): boolean {
  return flagSet(settingKeys.hintPrefix + id);
}

/** Marks the hint seen and hides every bubble of that id on the page, even if the write failed. */
export function markHintSeen(id: string): void {
  writeSetting(settingKeys.hintPrefix + id, '1');
  for (const listener of [...hintListeners]) listener(id);
}

export function onHintSeen(listener: (id: string) => void): () => void {
  hintListeners.add(listener);
  return () => {
    hintListeners.delete(listener);
  };
}
