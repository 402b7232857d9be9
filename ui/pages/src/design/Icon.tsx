// PLACEHOLDER: the design's icons are written on their own branch; this stand-in keeps the views
// building until they arrive and is replaced by them.
export function Icon({ size = 18 }: { name: string; size?: number; stroke?: number; filled?: boolean }) {
  return <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" />;
}
