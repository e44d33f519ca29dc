/** A turning ring: the track at a quarter opacity and a quarter arc on top, in the faint colour. */
export function Spinner({ size = 14 }: { size?: number }) {
  return (
    <svg
      className="q-spinner"
      role="img"
      aria-label="Loading"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={3}
      strokeLinecap="round"
    >
      <circle cx={12} cy={12} r={10} opacity={0.25} />
      <path d="M12 2a10 10 0 0 1 10 10" />
    </svg>
  );
}
