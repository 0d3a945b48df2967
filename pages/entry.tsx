import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { MainApp } from './main/MainApp';
import { DrawerPanel } from './quickpanel/DrawerPanel';
import { isQuickPanelAddress } from './store/pageKind';
import { useTaskStore } from './store';
import { markStartup, startupMarks } from './main/startupMarks';

markStartup(startupMarks.entry);

const isDrawerPage = isQuickPanelAddress();

if (isDrawerPage) {
  // The quick-panel window is transparent; only the panel itself paints.
  document.documentElement.style.background = 'transparent';
  document.body.style.background = 'transparent';
}

/**
 * How long the main page waits for its store before it shows the start-up screen.
 * A start that takes less renders the page once, already loaded: no start-up
 * screen flashes by, and the store's requests are not held up behind painting it.
 */
const startupScreenDelayMs = 200;

function mount() {
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<StrictMode>{isDrawerPage ? <DrawerPanel /> : <MainApp />}</StrictMode>);
}

if (isDrawerPage) {
  mount();
} else {
  // The store's start is mostly waiting for the database; begun here, it runs
  // before anything renders. The page root's own call (and its retry button)
  // gets this same start.
  void useTaskStore.getState().init();
  let mounted = false;
  const mountOnce = () => {
    if (mounted) return;
    mounted = true;
    unsubscribe();
    window.clearTimeout(timer);
    mount();
  };
  const settled = () => {
    const { ready, initError } = useTaskStore.getState();
    return ready || initError !== null;
  };
  const unsubscribe = useTaskStore.subscribe(() => {
    if (settled()) mountOnce();
  });
  const timer = window.setTimeout(mountOnce, startupScreenDelayMs);
  if (settled()) mountOnce();
}
