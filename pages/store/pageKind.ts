/** The query parameter value that the quick-panel window loads the page script with. */
export const quickPanelView = 'drawer';

/**
 * True when the address is the quick panel's ("?view=drawer", exact match); every
 * other address, "?view=Drawer" included, is the main page.
 */
export function isQuickPanelAddress(
  search: string = typeof window === 'undefined' ? '' : (window.location?.search ?? ''),
): boolean {
  return new URLSearchParams(search).get('view') === quickPanelView;
}
