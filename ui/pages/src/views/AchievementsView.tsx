// Placeholder until the real view lands; it keeps the shell building on its own.
export function AchievementsView() {
  return null;
}
