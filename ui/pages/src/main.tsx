import { render } from 'preact';

function App() {
  return <main>Tolvara Forge</main>;
}

render(<App />, document.getElementById('app')!);
