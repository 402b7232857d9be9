// The sign-in form, shown while no account is signed in. Failures of the sign-in and of the
// two website links appear in the form's own error line.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { HexMark } from '../design/HexMark';
import { errorText } from '../format/texts';
import { useStore } from '../store/context';
import './LoginView.css';

const websiteDomain = __FORGE_WEBSITE_DOMAIN__;

export function LoginView() {
  const store = useStore();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The flags as of now, for handlers that run before the next render.
  const busyNow = useRef(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const emailId = useId();
  const passwordId = useId();
  // The busy form disables its controls, which takes the keyboard focus away; a failed attempt
  // gives it back to the control that had it.
  const formRef = useRef<HTMLFormElement>(null);
  const refocus = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (busy || !refocus.current) return;
    refocus.current.focus();
    refocus.current = null;
  }, [busy]);

  const submit = async (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busyNow.current) return;
    if (email.trim() === '' || password === '') {
      setError('Bitte gib E-Mail und Passwort ein.');
      return;
    }
    const focused = document.activeElement;
    refocus.current = focused instanceof HTMLElement && formRef.current?.contains(focused) ? focused : null;
    busyNow.current = true;
    setBusy(true);
    setError(null);
    let answer: string | null;
    try {
      answer = await store.login(email, password);
    } catch (failure) {
      answer = errorText(failure);
    }
    busyNow.current = false;
    if (!mounted.current) return;
    setBusy(false);
    setError(answer);
    if (answer === null) {
      setPassword('');
      refocus.current = null;
    }
  };

  const openWebsite = (page: 'signup' | 'reset') => {
    store.commands.openWebsite(page).catch((failure: unknown) => {
      if (mounted.current) setError(errorText(failure));
    });
  };

  return (
    <div class="login">
      <form ref={formRef} class="login-card" noValidate aria-busy={busy ? 'true' : 'false'} onSubmit={submit}>
        <HexMark size={40} />
        <h1 class="login-title">Anmelden</h1>
        <p class="login-subtitle">
          Mit deinem Tolvara-Konto, demselben wie auf {websiteDomain} und in der Tolvara-App.
        </p>
        <div class="login-field">
          <label for={emailId}>E-Mail</label>
          <input
            id={emailId}
            type="email"
            autoComplete="username"
            spellcheck={false}
            value={email}
            disabled={busy}
            onInput={(e) => setEmail(e.currentTarget.value)}
          />
        </div>
        <div class="login-field">
          <label for={passwordId}>Passwort</label>
          <input
            id={passwordId}
            type="password"
            autoComplete="current-password"
            value={password}
            disabled={busy}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </div>
        {error !== null && (
          <p class="login-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" class="btn btn-primary btn-lg login-submit" disabled={busy}>
          Anmelden
        </button>
        <div class="login-links">
          <button type="button" class="login-link" disabled={busy} onClick={() => openWebsite('signup')}>
            Konto erstellen
          </button>
          <button type="button" class="login-link" disabled={busy} onClick={() => openWebsite('reset')}>
            Passwort vergessen
          </button>
        </div>
      </form>
    </div>
  );
}
