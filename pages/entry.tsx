import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { MainApp } from './main/MainApp';
import { DrawerPanel } from './quickpanel/DrawerPanel';
import { isQuickPanelAddress } from './store/pageKind';

const isDrawerPage = isQuickPanelAddress();

if (isDrawerPage) {
  // The quick-panel window is transparent; only the panel itself paints.
  document.documentElement.style.background = 'transparent';
  document.body.style.background = 'transparent';
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<StrictMode>{isDrawerPage ? <DrawerPanel /> : <MainApp />}</StrictMode>);
}
