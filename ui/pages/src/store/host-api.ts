// What the store needs of the host: commands and events. The page uses the real bridge
// (host.ts); tests inject a scripted fake.
import { invoke, listen } from '../host';

export type Unsubscribe = () => void;

export interface HostApi {
  /** Calls a command; resolves with its answer, rejects with the core's rejection value. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Registers a handler for an event from any source; resolves once it is registered. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unsubscribe>;
}

export const pageHost: HostApi = {
  invoke: (command, args) => invoke(command, args),
  listen: (event, handler) => listen(event, (e) => handler(e.payload as never)),
};
