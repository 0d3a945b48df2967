import { useLayoutEffect, useRef, type MutableRefObject } from 'react';

/**
 * A ref that always holds the value of the last committed render, for
 * callbacks that are created once (pointer and window listeners) but must see
 * the current props. It is written after the commit, never during render, so
 * an abandoned render cannot leak its values into the handlers.
 */
export function useLatest<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
