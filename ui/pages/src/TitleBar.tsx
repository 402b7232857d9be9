import { useEffect, useState } from 'preact/hooks';
import { HexMark } from './design/HexMark';
import { closeWindow, insideHost, isWindowMaximized, minimizeWindow, onWindowResized, toggleMaximizeWindow } from './host';

// The frameless main window's caption: the drag region with the brand, and the window buttons.
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!insideHost) return;
    let stop: (() => void) | null = null;
    let gone = false;
    const refresh = () => void isWindowMaximized().then((value) => !gone && setMaximized(value));
    refresh();
    void onWindowResized(refresh).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return (
    <header class="titlebar" data-forge-drag-region>
      <span class="brand" data-forge-drag-region>
        <HexMark size={26} />
        <span data-forge-drag-region>Tolvara Forge</span>
      </span>
      <span class="spacer" data-forge-drag-region />
      {insideHost && (
        <span class="window-buttons">
          <button type="button" class="window-button" aria-label="Minimieren" onClick={() => void minimizeWindow()}>
            &#x2013;
          </button>
          <button
            type="button"
            class="window-button"
            aria-label={maximized ? 'Wiederherstellen' : 'Maximieren'}
            onClick={() => void toggleMaximizeWindow()}
          >
            {maximized ? '\u2750' : '\u25A1'}
          </button>
          <button type="button" class="window-button close" aria-label="Schließen" onClick={() => void closeWindow()}>
            &#x2715;
          </button>
        </span>
      )}
    </header>
  );
}
