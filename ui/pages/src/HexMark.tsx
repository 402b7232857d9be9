// The launcher's logo: a hexagon ring.
export function HexMark({ size = 24 }: { size?: number }) {
  return (
    <svg class="hexmark" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <path d="M12 2.5 20.2 7.25v9.5L12 21.5l-8.2-4.75v-9.5Z" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linejoin="round" />
    </svg>
  );
}
