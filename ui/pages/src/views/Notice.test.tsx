import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { Notice, noticeLeaveMs } from './Notice';
import { change, renderWithStore, startStore } from './test-support';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Notice', () => {
  it('shows the notice, replaces it in place and leaves with its last text', async () => {
    const { store } = await startStore();
    const { container } = renderWithStore(store, <Notice />);
    expect(container.innerHTML).toBe('');

    await change(() => store.showNotice('Shop nicht erreichbar: weg'));
    const toast = screen.getByRole('alert');
    expect(toast.className).toBe('notice');
    expect(toast.textContent).toBe('Shop nicht erreichbar: weg');

    await change(() => store.showNotice('Zur Info', 'info'));
    expect(screen.getByRole('alert')).toBe(toast);
    expect([toast.className, toast.textContent]).toEqual(['notice info', 'Zur Info']);

    await change(() => fireEvent.click(screen.getByRole('button', { name: 'Hinweis schließen' })));
    expect(store.notice.value).toBeNull();
    expect([toast.className, toast.textContent]).toEqual(['notice info leaving', 'Zur Info']);

    await change(() => vi.advanceTimersByTime(noticeLeaveMs));
    expect(container.innerHTML).toBe('');
  });

  it('enters anew after it has left, and comes back at once when a notice arrives while it leaves', async () => {
    const { store } = await startStore();
    renderWithStore(store, <Notice />);
    await change(() => store.showNotice('Erster'));
    const first = screen.getByRole('alert');
    await change(() => vi.advanceTimersByTime(7000));
    expect(first.classList.contains('leaving')).toBe(true);

    await change(() => store.showNotice('Zweiter'));
    expect(screen.getByRole('alert').className).toBe('notice');
    expect(screen.getByRole('alert').textContent).toBe('Zweiter');
    await change(() => vi.advanceTimersByTime(noticeLeaveMs));
    expect(screen.getByRole('alert').textContent).toBe('Zweiter');

    await change(() => store.dismissNotice());
    await change(() => vi.advanceTimersByTime(noticeLeaveMs));
    expect(screen.queryByRole('alert')).toBeNull();
    await change(() => store.showNotice('Dritter'));
    expect(screen.getByRole('alert')).not.toBe(first);
  });
});
