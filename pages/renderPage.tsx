// The page's interface: React and every component. The page entry loads this
// module on its own, after it has started the store.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MainApp } from './main/MainApp';
import { DrawerPanel } from './quickpanel/DrawerPanel';
import { followKeyboardModality } from './ui/keyboardModality';

export function renderPage(isDrawerPage: boolean): void {
  followKeyboardModality();
  const root = document.getElementById('root');
  if (root) createRoot(root).render(<StrictMode>{isDrawerPage ? <DrawerPanel /> : <MainApp />}</StrictMode>);
}
