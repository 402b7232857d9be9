// The toast over the content area. It shows the store's notice; when the notice is cleared it
// plays its entrance backwards with the last text before it goes. A new notice while one is
// shown replaces text and style in place.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Icon } from '../design/Icon';
import { useStore } from '../store/context';
import type { Notice as NoticeRecord } from '../store/types';
import './Notice.css';

/** Length of the exit animation (Notice.css). */
export const noticeLeaveMs = 160;

export function Notice() {
  const store = useStore();
  const notice = store.notice.value;
  // The notice last shown, kept so that it can leave with its text.
  const last = useRef<NoticeRecord | null>(null);
  // Whether the previous render left an element on screen.
  const visible = useRef(false);
  // Each appearance gets its own element, so that a notice after a finished exit enters anew.
  const appearance = useRef(0);
  // The notice whose exit has finished.
  const [exited, setExited] = useState<NoticeRecord | null>(null);

  if (notice) {
    if (!visible.current) appearance.current += 1;
    last.current = notice;
  }
  const shown = notice ?? (last.current !== exited ? last.current : null);
  const leaving = !notice && shown !== null;
  visible.current = shown !== null;

  useEffect(() => {
    if (!leaving) return;
    const leaver = last.current;
    const timer = setTimeout(() => setExited(leaver), noticeLeaveMs);
    return () => clearTimeout(timer);
  }, [leaving]);

  if (!shown) return null;
  const info = shown.kind === 'info';
  const classes = ['notice', info ? 'info' : '', leaving ? 'leaving' : ''].filter(Boolean).join(' ');
  return (
    <div key={appearance.current} class={classes} role="alert">
      <Icon name={info ? 'info' : 'alert'} size={18} />
      <span class="notice-text">{shown.text}</span>
      <button type="button" class="notice-close" aria-label="Hinweis schließen" onClick={() => store.dismissNotice()}>
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
