// Small line glyphs drawn inline, for controls that must show even before the icon font loads.

import type { SVGProps } from 'react';

type GlyphProps = SVGProps<SVGSVGElement>;

const base: GlyphProps = {
  viewBox: '0 0 16 16',
  width: 16,
  height: 16,
  fill: 'none',
  stroke: 'currentColor',
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
  'aria-hidden': true,
  focusable: false,
};

export const CrossGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <path d="M4 4l8 8M12 4l-8 8" />
  </svg>
);

// A push pin leaning right: the head, the body and the point.
export const PinGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <path d="M9.5 2.5l4 4M10.5 3.5L7 7 4.5 6.5 9.5 11.5 9 9l3.5-3.5M7 9l-4.5 4.5" />
  </svg>
);

export const CheckGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.6} {...props}>
    <path d="M3.5 8.5l3 3 6-7" />
  </svg>
);

export const ChevronDownGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <path d="M4 6l4 4 4-4" />
  </svg>
);

export const InfoGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M8 7.2v4M8 4.8v.2" />
  </svg>
);

export const SuccessGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M5.2 8.2l2 2 3.6-4" />
  </svg>
);

export const WarningGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M8 4.6v4.2M8 11.2v.2" />
  </svg>
);

export const ErrorGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M5.8 5.8l4.4 4.4M10.2 5.8l-4.4 4.4" />
  </svg>
);

export const PlusGlyph = (props: GlyphProps) => (
  <svg {...base} strokeWidth={1.5} {...props}>
    <path d="M8 3v10M3 8h10" />
  </svg>
);
