// When the sidebar collapses and expands on its own. Two thresholds with a gap
// between them keep a window dragged around one width from flapping the sidebar;
// two flags remember why it is in its state, so the window rule never overrides
// what the user chose by hand.

/** Below this window width an expanded sidebar collapses by itself (px). */
export const collapseBelowPx = 980;
/** From this window width an automatically collapsed sidebar expands again (px). */
export const expandFromPx = 1020;
/** Below this width an expanded sidebar floats over the content. */
export const overlayQuery = '(max-width: 639.98px)';
/** The store's search follows the box this long after the last key (ms). */
export const searchDebounceMs = 200;
/** Expanding from the collapsed search button takes this long before the box exists to focus (ms). */
export const searchFocusDelayMs = 180;

export interface CollapseState {
  collapsed: boolean;
  /** Collapsed by the narrow-window rule, so a wide window may expand it again. */
  autoCollapsed: boolean;
  /** Expanded by the user while the window was narrow: the rule leaves it alone. */
  userExpanded: boolean;
}

export type CollapseEvent =
  { type: 'toggle'; width: number } | { type: 'resize'; width: number } | { type: 'closeOverlay' } | { type: 'expand' };

export function nextCollapseState(s: CollapseState, e: CollapseEvent): CollapseState {
  switch (e.type) {
    case 'toggle': {
      const collapsed = !s.collapsed;
      return { collapsed, autoCollapsed: false, userExpanded: !collapsed && e.width < collapseBelowPx };
    }
    case 'resize': {
      if (e.width < collapseBelowPx) {
        if (!s.collapsed && !s.userExpanded) return { ...s, collapsed: true, autoCollapsed: true };
        return s;
      }
      if (e.width >= expandFromPx) {
        if (s.collapsed && s.autoCollapsed) return { collapsed: false, autoCollapsed: false, userExpanded: false };
        return s.userExpanded ? { ...s, userExpanded: false } : s;
      }
      return s;
    }
    case 'closeOverlay':
      return { collapsed: true, autoCollapsed: false, userExpanded: false };
    case 'expand':
      return { ...s, collapsed: false };
  }
}

/**
 * The first character of a name for the collapsed list avatar, by code point, so
 * an emoji or a character outside the basic plane is never cut in half.
 */
export function avatarChar(name: string): string {
  const first = name.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first);
}
