// A stand-in for the launcher's injected bridge, for page tests: records every call in order,
// delivers events on demand and lets a test hold a window operation's answer back.
import type { ForgeBridge, HostEvent, Unlisten } from './host';

type Handler = (event: HostEvent<unknown>) => void;

export interface FakeBridge {
  bridge: ForgeBridge;
  /** Every call, in order: commands by name, window operations as "window:<name>". */
  calls: string[];
  /** Delivers an event to every handler registered for it. */
  emit(event: string, payload: unknown): void;
  /** Handlers currently registered per event. */
  listening(event: string): number;
  /** Makes the next call of a window operation wait until the returned function is called. */
  hold(operation: keyof ForgeBridge['window']): (fail?: boolean) => void;
}

export function fakeBridge(label = 'main'): FakeBridge {
  const calls: string[] = [];
  const handlers = new Map<string, Set<Handler>>();
  const held = new Map<string, Promise<void>>();
  const listen = async (event: string, handler: Handler): Promise<Unlisten> => {
    calls.push(`listen:${event}`);
    const set = handlers.get(event) ?? new Set<Handler>();
    handlers.set(event, set);
    set.add(handler);
    return () => void set.delete(handler);
  };
  const op =
    <T>(name: string, value: T) =>
    async (): Promise<T> => {
      calls.push(`window:${name}`);
      const wait = held.get(name);
      held.delete(name);
      await wait;
      return value;
    };
  const bridge: ForgeBridge = {
    inside: true,
    label,
    invoke: async (command) => {
      calls.push(command);
      return null;
    },
    listen,
    window: {
      label,
      show: op('show', null),
      setFocus: op('setFocus', null),
      minimize: op('minimize', null),
      toggleMaximize: op('toggleMaximize', null),
      close: op('close', null),
      isMaximized: op('isMaximized', true),
      startDragging: op('startDragging', null),
      onResized: (handler) => listen('window-resized', (e) => handler(e.payload as { width: number; height: number })),
    },
  };
  return {
    bridge,
    calls,
    emit: (event, payload) => handlers.get(event)?.forEach((h) => h({ event, payload })),
    listening: (event) => handlers.get(event)?.size ?? 0,
    hold(operation) {
      let release: (fail?: boolean) => void = () => {};
      held.set(
        operation,
        new Promise<void>((resolve, reject) => (release = (fail) => (fail ? reject(new Error('refused')) : resolve()))),
      );
      return (fail) => release(fail);
    },
  };
}
