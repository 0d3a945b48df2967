// The page's start comes in two pieces. This one holds the store, the data layer
// and the bridge wrappers (about a seventh of the page script), so the store's
// database requests go out as soon as the page runs. The interface (React and
// every component) is a piece of its own, loaded once the store has its data:
// evaluating it takes the page's only thread for some 40 ms, which the database
// answers would otherwise wait behind.
import './index.css';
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
  import('./renderPage')
    .then(({ renderPage }) => renderPage(isDrawerPage))
    .catch((error: unknown) => console.error('[page] the interface did not load:', error));
}

if (isDrawerPage) {
  mount();
} else {
  // The page root's own call (and its retry button) gets this same start.
  void useTaskStore.getState().init();
  const unmark = useTaskStore.subscribe(({ ready }) => {
    if (!ready) return;
    markStartup(startupMarks.storeReady);
    unmark();
  });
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
