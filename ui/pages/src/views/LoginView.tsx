// The sign-in form, shown while no account is signed in. Failures of the sign-in and of the
// two website links appear in the form's own error line.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { HexMark } from '../design/HexMark';
import { errorText } from '../format/texts';
import { useStore } from '../store/context';
import { useMounted } from './use-mounted';
import './LoginView.css';

const websiteDomain = __FORGE_WEBSITE_DOMAIN__;

/** The fields the error line is about: they are marked invalid and described by it. */
interface ErrorFields {
  email: boolean;
  password: boolean;
}

const noFields: ErrorFields = { email: false, password: false };
const bothFields: ErrorFields = { email: true, password: true };

export function LoginView() {
  const store = useStore();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [errorFields, setErrorFields] = useState<ErrorFields>(noFields);
  // The flags as of now, for handlers that run before the next render.
  const busyNow = useRef(false);
  const mounted = useMounted();
  const emailId = useId();
  const passwordId = useId();
  const errorId = useId();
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
      setErrorFields({ email: email.trim() === '', password: password === '' });
      return;
    }
    const focused = document.activeElement;
    refocus.current = focused instanceof HTMLElement && formRef.current?.contains(focused) ? focused : null;
    busyNow.current = true;
    setBusy(true);
    setError(null);
    setErrorFields(noFields);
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
    setErrorFields(answer === null ? noFields : bothFields);
    if (answer === null) {
      setPassword('');
      refocus.current = null;
    }
  };

  const openWebsite = (page: 'signup' | 'reset') => {
    store.commands.openWebsite(page).catch((failure: unknown) => {
      if (!mounted.current) return;
      setError(errorText(failure));
      setErrorFields(noFields);
    });
  };

  const tiedTo = (field: keyof ErrorFields) =>
    error !== null && errorFields[field] ? { 'aria-invalid': 'true' as const, 'aria-describedby': errorId } : {};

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
          {/* A text field with the e-mail keyboard: an e-mail field would drop surrounding
              blanks from its value, and the address goes to the core exactly as typed. */}
          <input
            id={emailId}
            type="text"
            inputMode="email"
            autoComplete="username"
            spellcheck={false}
            {...tiedTo('email')}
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
            {...tiedTo('password')}
            value={password}
            disabled={busy}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </div>
        {error !== null && (
          <p id={errorId} class="login-error" role="alert">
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
