import { render } from 'preact';

function UpdatePage() {
  return <main>Tolvara Forge wird aktualisiert</main>;
}

render(<UpdatePage />, document.getElementById('app')!);
