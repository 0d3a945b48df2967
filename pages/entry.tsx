import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { MainApp } from './main/MainApp';
import { DrawerPanel } from './quickpanel/DrawerPanel';

// Exact match only: "Drawer" or any other value mounts the main page.
export const isDrawerPage = new URLSearchParams(window.location.search).get('view') === 'drawer';

if (isDrawerPage) {
  // The quick-panel window is transparent; only the panel itself paints.
  document.documentElement.style.background = 'transparent';
  document.body.style.background = 'transparent';
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<StrictMode>{isDrawerPage ? <DrawerPanel /> : <MainApp />}</StrictMode>);
}
