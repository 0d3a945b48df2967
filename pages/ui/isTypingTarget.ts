/**
 * True when a key press belongs to a field the user is typing in (a text field,
 * a text area or editable content): page-wide shortcuts leave such keys alone.
 */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target.isContentEditable;
}
