// Placeholder until the real view lands; it keeps the shell building on its own.
export function LibraryView(_props: { gameId?: string }) {
  return null;
}
