// The one store of the main page, handed to the views through a context so that tests can
// render a view over a store of their own.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { LauncherStoreApi } from './store-api';

export const StoreContext = createContext<LauncherStoreApi | null>(null);

export function useStore(): LauncherStoreApi {
  const store = useContext(StoreContext);
  if (!store) throw new Error('LauncherStore fehlt');
  return store;
}
