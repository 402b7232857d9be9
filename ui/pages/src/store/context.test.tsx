import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/preact';
import { useStore } from './context';

function Reader() {
  useStore();
  return <p>ok</p>;
}

describe('useStore', () => {
  it('refuses a view rendered without a store', () => {
    expect(() => render(<Reader />)).toThrow('LauncherStore fehlt');
  });
});
