import { useId } from "react";

/** The rounded creature of the welcome and sign-in panels, on a soft violet glow. */
export function Mascot({ size = 56 }: { size?: number }) {
  const id = useId().replace(/:/g, "");
  // The glow is three times as wide and 2.2 times as high as the figure, centred on it.
  const width = size * 3;
  const height = size * 2.2;
  return (
    <svg width={width} height={height} viewBox="-100 -60 300 220" aria-hidden="true" className="q-mascot">
      <defs>
        <radialGradient id={`${id}-body`} cx="40%" cy="30%" r="75%">
          <stop offset="0" stopColor="#e4defb" />
          <stop offset="1" stopColor="#b7a6ff" />
        </radialGradient>
        <radialGradient id={`${id}-glow`}>
          <stop offset="0" stopColor="#b7a6ff" stopOpacity="0.55" />
          <stop offset="1" stopColor="#b7a6ff" stopOpacity="0" />
        </radialGradient>
      </defs>
      <ellipse cx="50" cy="50" rx="150" ry="110" fill={`url(#${id}-glow)`} />
      <path
        d="M50 8c24 0 40 14 42 38 2 22-8 46-42 46S6 70 8 46C10 22 26 8 50 8Z"
        fill={`url(#${id}-body)`}
        stroke="#fff"
        strokeWidth="4"
      />
      <ellipse cx="37" cy="44" rx="4.5" ry="6" fill="#3b2f73" />
      <ellipse cx="63" cy="44" rx="4.5" ry="6" fill="#3b2f73" />
      <path d="M38 60q12 10 24 0" fill="none" stroke="#3b2f73" strokeWidth="4" strokeLinecap="round" />
    </svg>
  );
}
