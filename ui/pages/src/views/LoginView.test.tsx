import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { accountStatus } from '../store/fixtures';
import { LoginView } from './LoginView';
import { change, renderWithStore, startStore } from './test-support';

afterEach(cleanup);

async function signedOut() {
  const started = await startStore({ account: accountStatus({ signedIn: false, username: null }) });
  const view = renderWithStore(started.store, <LoginView />);
  return { ...started, ...view };
}

const email = () => screen.getByLabelText('E-Mail') as HTMLInputElement;
const password = () => screen.getByLabelText('Passwort') as HTMLInputElement;
const submit = () => screen.getByRole('button', { name: 'Anmelden' }) as HTMLButtonElement;
const errorLine = () => screen.queryByRole('alert')?.textContent ?? null;
/** For each field: whether it is marked invalid, and the text that describes it. */
const tiedFields = () =>
  [email(), password()].map((field) => [
    field.getAttribute('aria-invalid') === 'true',
    document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent ?? null,
  ]);

async function type(emailText: string, passwordText: string) {
  await change(() => {
    fireEvent.input(email(), { target: { value: emailText } });
    fireEvent.input(password(), { target: { value: passwordText } });
  });
}

describe('LoginView', () => {
  it('shows the form the browser does not validate', async () => {
    const { container } = await signedOut();
    const form = container.querySelector('form')!;
    expect(form.noValidate).toBe(true);
    expect(screen.getByRole('heading', { name: 'Anmelden' })).toBeTruthy();
    expect(container.textContent).toContain(
      'Mit deinem Tolvara-Konto, demselben wie auf 127.0.0.1:47800 und in der Tolvara-App.',
    );
    expect([email().type, email().inputMode]).toEqual(['text', 'email']);
    expect(email().autocomplete).toBe('username');
    expect(password().type).toBe('password');
    expect(password().autocomplete).toBe('current-password');
    expect(errorLine()).toBeNull();
  });

  it.each([
    ['an e-mail of blanks', '   ', 'geheim'],
    ['no password', 'mara@example.org', ''],
  ])('refuses %s without asking the core', async (_what, emailText, passwordText) => {
    const { host } = await signedOut();
    await type(emailText, passwordText);
    await change(() => fireEvent.click(submit()));
    expect(errorLine()).toBe('Bitte gib E-Mail und Passwort ein.');
    expect(host.calls.filter((call) => call.command === 'login')).toEqual([]);
    // The line is about the field left empty.
    const about = [emailText.trim() === '', passwordText === ''];
    expect(tiedFields()).toEqual(about.map((empty) => (empty ? [true, 'Bitte gib E-Mail und Passwort ein.'] : [false, null])));
  });

  it('sends the e-mail exactly as typed, surrounding blanks included, and is busy until the answer', async () => {
    const { host, container } = await signedOut();
    await type('  Mara@Example.ORG ', 'geheim');
    await change(() => fireEvent.submit(container.querySelector('form')!));
    const logins = host.pending('login');
    expect(logins.map((call) => call.args)).toEqual([{ email: '  Mara@Example.ORG ', password: 'geheim' }]);

    const form = container.querySelector('form')!;
    expect(form.getAttribute('aria-busy')).toBe('true');
    const controls = [email(), password(), submit(), ...screen.getAllByRole('button', { name: /Konto|Passwort/ })];
    expect(controls.map((control) => (control as HTMLInputElement).disabled)).toEqual([true, true, true, true, true]);

    // A second submit while busy sends nothing.
    await change(() => fireEvent.submit(form));
    expect(host.calls.filter((call) => call.command === 'login')).toHaveLength(1);

    host.respond('get_library', []);
    await change(() => host.answer('login', accountStatus()));
    expect(form.getAttribute('aria-busy')).toBe('false');
    expect(submit().disabled).toBe(false);
    expect(password().value).toBe('');
    expect(email().value).toBe('  Mara@Example.ORG ');
    expect(errorLine()).toBeNull();
  });

  it('shows the failure in its error line and keeps what was typed', async () => {
    const { host, store } = await signedOut();
    await type('mara@example.org', 'falsch');
    password().focus();
    await change(() => fireEvent.submit(password().form!));
    // A browser takes the focus from a field it disables; stand in for that.
    const elsewhere = document.body.appendChild(document.createElement('button'));
    elsewhere.focus();
    await change(() => host.reject('login', 'E-Mail oder Passwort stimmt nicht.'));
    expect(errorLine()).toBe('E-Mail oder Passwort stimmt nicht.');
    expect(tiedFields()).toEqual([
      [true, 'E-Mail oder Passwort stimmt nicht.'],
      [true, 'E-Mail oder Passwort stimmt nicht.'],
    ]);
    expect(document.activeElement).toBe(password());
    elsewhere.remove();
    expect(store.notice.value).toBeNull();
    expect([email().value, password().value]).toEqual(['mara@example.org', 'falsch']);

    // The next attempt clears the line while it runs, and the fields with it.
    await change(() => fireEvent.click(submit()));
    expect(errorLine()).toBeNull();
    expect(tiedFields()).toEqual([
      [false, null],
      [false, null],
    ]);
  });

  it.each([
    ['Konto erstellen', 'signup'],
    ['Passwort vergessen', 'reset'],
  ])('"%s" opens the website page "%s"; a failure replaces the error line', async (name, page) => {
    const { host } = await signedOut();
    await change(() => fireEvent.click(submit()));
    expect(errorLine()).toBe('Bitte gib E-Mail und Passwort ein.');

    await change(() => fireEvent.click(screen.getByRole('button', { name })));
    expect(host.pending('open_website').map((call) => call.args)).toEqual([{ page }]);
    await change(() => host.answer('open_website', null));
    expect(errorLine()).toBe('Bitte gib E-Mail und Passwort ein.');

    await change(() => fireEvent.click(screen.getByRole('button', { name })));
    await change(() => host.reject('open_website', 'Der Browser ließ sich nicht öffnen: kein Browser'));
    expect(errorLine()).toBe('Der Browser ließ sich nicht öffnen: kein Browser');
    // That failure is not about the fields.
    expect(tiedFields()).toEqual([
      [false, null],
      [false, null],
    ]);
  });
});
