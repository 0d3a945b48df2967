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

if (!isDrawerPage) {
  // The store's start is mostly waiting for the database; begun here, its first
  // requests are on their way before React renders and paints the start-up screen.
  // The page root's own call (and its retry button) gets this same start.
  void useTaskStore.getState().init();
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<StrictMode>{isDrawerPage ? <DrawerPanel /> : <MainApp />}</StrictMode>);
}
