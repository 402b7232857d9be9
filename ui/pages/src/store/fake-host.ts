// A scripted host for tests: it stands in for the launcher's core behind `HostApi`.
//
// Commands. Every `invoke` is recorded in `calls`, in order, with its arguments. A command with
// a standing answer (`respond`, `refuse`) is settled at once; any other call waits until the
// test settles it: `answer`/`reject` settle the oldest waiting call of a command, or a recorded
// `FakeCall` is settled directly. `maxOutstanding` tells the most calls of one command that
// were ever waiting at the same time.
//
// Events. `listen` registers its handler at once and `emit` hands a payload to every registered
// handler of the event. `holdListeners` keeps later registrations waiting until
// `releaseListeners`; `failListeners` makes later registrations fail. `registrations` lists the
// events in the order `listen` was called, `listenerCount` the handlers registered now.
//
// `settle` lets waiting promise reactions run (microtasks only, so it works with fake timers);
// `answer` and `reject` settle before they look for the call and again before they return,
// `releaseListeners` before it returns.
//
//   const host = new FakeHost().respond('account_status', status).respond('get_library', []);
//   const store = new LauncherStore(host);
//   const started = store.init();
//   await host.answer('get_catalog', { games, offline: false });
//   host.emit('library-changed', [entry]);
import type { HostApi, Unsubscribe } from './host-api';

export interface FakeCall {
  readonly command: string;
  readonly args: Record<string, unknown> | undefined;
  /** True once answered or rejected. */
  readonly settled: boolean;
  answer(value?: unknown): void;
  reject(reason: unknown): void;
}

type Handler = (payload: unknown) => void;
type Standing = { answer: (args: Record<string, unknown> | undefined) => unknown } | { reason: unknown };

interface HeldListen {
  event: string;
  register(): void;
}

export class FakeHost implements HostApi {
  /** Every command called, in order. */
  readonly calls: FakeCall[] = [];
  /** The event of every `listen` call, in order. */
  readonly registrations: string[] = [];

  private readonly standing = new Map<string, Standing>();
  private readonly handlers = new Map<string, Set<Handler>>();
  private readonly peak = new Map<string, number>();
  private held: HeldListen[] = [];
  private holding = false;
  private listenFailure: { reason: unknown } | null = null;

  /** Answers every later call of the command at once; a function is called with the arguments and may throw to reject. */
  respond(command: string, answer: unknown): this {
    const fn = typeof answer === 'function' ? (answer as (args: Record<string, unknown> | undefined) => unknown) : () => answer;
    this.standing.set(command, { answer: fn });
    return this;
  }

  /** Rejects every later call of the command at once with the reason. */
  refuse(command: string, reason: unknown): this {
    this.standing.set(command, { reason });
    return this;
  }

  /** Lets later calls of the command wait for the test again. */
  hold(command: string): this {
    this.standing.delete(command);
    return this;
  }

  /** Calls of the command (of every command without one) that still wait for an answer. */
  pending(command?: string): FakeCall[] {
    return this.calls.filter((call) => !call.settled && (command === undefined || call.command === command));
  }

  /** Settles, answers the oldest waiting call of the command, and settles again. */
  async answer(command: string, value: unknown = null): Promise<FakeCall> {
    await this.settle();
    const call = this.oldest(command);
    call.answer(value);
    await this.settle();
    return call;
  }

  /** Settles, rejects the oldest waiting call of the command, and settles again. */
  async reject(command: string, reason: unknown): Promise<FakeCall> {
    await this.settle();
    const call = this.oldest(command);
    call.reject(reason);
    await this.settle();
    return call;
  }

  /** The most calls of the command that were waiting at one time. */
  maxOutstanding(command: string): number {
    return this.peak.get(command) ?? 0;
  }

  /** Hands the payload to every handler registered for the event. */
  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  /** Later `listen` calls wait until `releaseListeners`. */
  holdListeners(): void {
    this.holding = true;
  }

  /** Registers the waiting listeners (of one event, or all) and stops holding when all are released. */
  async releaseListeners(event?: string): Promise<void> {
    const release = this.held.filter((held) => event === undefined || held.event === event);
    this.held = this.held.filter((held) => !release.includes(held));
    if (event === undefined) this.holding = false;
    for (const held of release) held.register();
    await this.settle();
  }

  /** Later `listen` calls fail with the reason. */
  failListeners(reason: unknown): void {
    this.listenFailure = { reason };
  }

  /** Lets every waiting promise reaction run. */
  async settle(): Promise<void> {
    for (let i = 0; i < 50; i++) await Promise.resolve();
  }

  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      let settled = false;
      const call: FakeCall = {
        command,
        args,
        get settled() {
          return settled;
        },
        answer(value?: unknown) {
          if (settled) throw new Error(`${command} ist schon beantwortet`);
          settled = true;
          resolve(value as T);
        },
        reject(reason: unknown) {
          if (settled) throw new Error(`${command} ist schon beantwortet`);
          settled = true;
          reject(reason);
        },
      };
      this.calls.push(call);
      this.peak.set(command, Math.max(this.maxOutstanding(command), this.pending(command).length));
      const standing = this.standing.get(command);
      if (!standing) return;
      if ('reason' in standing) return call.reject(standing.reason);
      try {
        call.answer(standing.answer(args));
      } catch (reason) {
        call.reject(reason);
      }
    });
  }

  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
    this.registrations.push(event);
    return new Promise<Unsubscribe>((resolve, reject) => {
      const register = () => {
        const set = this.handlers.get(event) ?? new Set<Handler>();
        const entry = handler as Handler;
        set.add(entry);
        this.handlers.set(event, set);
        resolve(() => set.delete(entry));
      };
      if (this.listenFailure) reject(this.listenFailure.reason);
      else if (this.holding) this.held.push({ event, register });
      else register();
    });
  }

  private oldest(command: string): FakeCall {
    const call = this.pending(command)[0];
    if (!call) throw new Error(`Kein wartender Aufruf von ${command}`);
    return call;
  }
}
