// The product mark: a quill over a rounded tile.

export function BrandMark({ className }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="brand-mark-tile" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#3698ff" />
          <stop offset="1" stopColor="#6f22e0" />
        </linearGradient>
      </defs>
      <rect width="24" height="24" rx="6" fill="url(#brand-mark-tile)" />
      <path
        d="M17.6 5.2c-4.4.6-7.8 3.9-8.9 8.6l-.9 4 1 .2.9-3.2c2.9-.3 5.3-1.7 6.6-4.1-1 .1-1.9 0-2.7-.3 1.5-.6 2.7-1.7 3.3-3.1.4-.7.6-1.4.7-2.1z"
        fill="#fff"
      />
      <path d="M6.5 18.8h8" stroke="#fff" strokeWidth="1.2" strokeLinecap="round" opacity=".7" />
    </svg>
  );
}
