// The main page's root: the title bar and, below it, the content area with the sign-in form or
// the view of the current route, and the notice toast over it.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useStore } from '../store/context';
import type { Route } from '../store/types';
import { AchievementsView } from './AchievementsView';
import { DownloadsView } from './DownloadsView';
import { focusViewHeading } from './focus';
import { GamePage } from './GamePage';
import { LibraryView } from './LibraryView';
import { LoginView } from './LoginView';
import { Notice } from './Notice';
import { ProfileView } from './ProfileView';
import { ShopView } from './ShopView';
import { TitleBar } from './TitleBar';
import './AppShell.css';

/** The key under which a route's view lives: another key re-creates the view. */
export function viewKey(route: Route): string {
  return route.name === 'shop-game' ? `shop-game:${route.gameId}` : route.name;
}

function routedView(route: Route) {
  switch (route.name) {
    case 'shop':
      return <ShopView />;
    case 'shop-game':
      return <GamePage gameId={route.gameId} />;
    case 'library':
      return <LibraryView gameId={route.gameId} />;
    case 'achievements':
      return <AchievementsView />;
    case 'downloads':
      return <DownloadsView />;
    case 'profile':
      return <ProfileView />;
    default:
      return null;
  }
}

export function AppShell() {
  const store = useStore();
  // What the content area showed last: nothing, the sign-in form, or a routed view by its key.
  const shownBefore = useRef<string | null>(null);

  let content: ComponentChildren = null;
  let shownNow: string | null = null;
  // Content that takes another's place (not the first content after the start) takes the focus
  // to its heading; the first content leaves the focus where the window's showing puts it.
  const replacing = (now: string) => shownBefore.current !== null && shownBefore.current !== now;
  if (store.ready.value) {
    if (!store.signedIn.value) {
      shownNow = 'login';
      content = (
        <ContentFrame key="login" fade focus={replacing(shownNow)}>
          <LoginView />
        </ContentFrame>
      );
    } else {
      const route = store.route.value;
      const view = routedView(route);
      if (view) {
        const key = viewKey(route);
        shownNow = `view:${key}`;
        // Only a view that takes another view's place fades in.
        const fade = shownBefore.current !== null && shownBefore.current.startsWith('view:') && shownBefore.current !== shownNow;
        content = (
          <ContentFrame key={shownNow} fade={fade} focus={replacing(shownNow)}>
            {view}
          </ContentFrame>
        );
      }
    }
  }
  shownBefore.current = shownNow;

  return (
    <div class="app-shell">
      <TitleBar />
      <main class="content">
        {content}
        <Notice />
      </main>
    </div>
  );
}

/**
 * Holds one view so that it fills the content area; it fades in when created with `fade`, and
 * takes the focus to the view's heading when created with `focus`.
 */
function ContentFrame({ fade, focus, children }: { fade?: boolean; focus?: boolean; children: ComponentChildren }) {
  // The choices are made when the frame is created; later renders neither restart the fade nor
  // take the focus again.
  const [fadeIn] = useState(fade === true);
  const [takeFocus] = useState(focus === true);
  const frame = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (takeFocus && frame.current) focusViewHeading(frame.current);
  }, [takeFocus]);
  return (
    <div ref={frame} class={fadeIn ? 'content-view fade-in' : 'content-view'}>
      {children}
    </div>
  );
}
