import { iconPath, type IconName } from './icons';

export interface IconProps {
  name: IconName;
  /** Width and height in pixels. */
  size?: number;
  /** Line width in icon units. */
  stroke?: number;
  /** Also fills the shape with the current colour. */
  filled?: boolean;
}

// One line icon. A name we do not know draws nothing but keeps its place.
export function Icon({ name, size = 18, stroke = 1.8, filled = false }: IconProps) {
  const d = iconPath(name);
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      stroke-width={stroke}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      style={{ display: 'block', flexShrink: 0 }}
    >
      {d !== null && <path d={d} />}
    </svg>
  );
}
