// Whether the component is still on the page, for work that ends after an awaited answer.
import { useEffect, useRef } from 'preact/hooks';

export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  return mounted;
}
