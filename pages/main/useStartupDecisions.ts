import { useEffect } from 'react';
import { hasUserData, markOnboardingDone, shouldShowOnboarding, useTaskStore } from '../store';

/**
 * Once the data are loaded: a new user gets the first-run guide; someone who
 * already has tasks, tags or a second list is never shown it.
 */
export function useStartupDecisions(ready: boolean): void {
  useEffect(() => {
    if (!ready || !shouldShowOnboarding()) return;
    const { todos, tags, lists, setOnboardingOpen } = useTaskStore.getState();
    if (hasUserData({ todos: todos.length, tags: tags.length, lists: lists.length })) markOnboardingDone();
    else setOnboardingOpen(true);
  }, [ready]);
}
