// Placeholder until the real view lands; it keeps the shell building on its own.
export function GamePage(_props: { gameId: string }) {
  return null;
}
