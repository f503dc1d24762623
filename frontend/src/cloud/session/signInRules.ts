// The pure rules of the sign-in form: what a phone number or an e-mail address must look like
// before a code is sent, which dial code to start with, and the e-mail domain suggestions.

export type Channel = 'phone' | 'email';

export interface Country {
  code: string;
  dial: string;
  label: string;
}

export const COUNTRIES: readonly Country[] = [
  { code: 'CN', dial: '+86', label: '中国大陆' },
  { code: 'HK', dial: '+852', label: '中国香港' },
  { code: 'MO', dial: '+853', label: '中国澳门' },
  { code: 'TW', dial: '+886', label: '中国台湾' },
  { code: 'US', dial: '+1', label: '美国' },
  { code: 'CA', dial: '+1', label: '加拿大' },
  { code: 'GB', dial: '+44', label: '英国' },
  { code: 'AU', dial: '+61', label: '澳大利亚' },
  { code: 'JP', dial: '+81', label: '日本' },
  { code: 'KR', dial: '+82', label: '韩国' },
  { code: 'SG', dial: '+65', label: '新加坡' },
  { code: 'MY', dial: '+60', label: '马来西亚' },
  { code: 'TH', dial: '+66', label: '泰国' },
  { code: 'VN', dial: '+84', label: '越南' },
  { code: 'DE', dial: '+49', label: '德国' },
  { code: 'FR', dial: '+33', label: '法国' },
  { code: 'IT', dial: '+39', label: '意大利' },
  { code: 'RU', dial: '+7', label: '俄罗斯' },
  { code: 'BR', dial: '+55', label: '巴西' },
  { code: 'IN', dial: '+91', label: '印度' },
];

const TIME_ZONE_DIALS: Readonly<Record<string, string>> = {
  'Asia/Shanghai': '+86',
  'Asia/Hong_Kong': '+852',
  'Asia/Macau': '+853',
  'Asia/Taipei': '+886',
  'Asia/Seoul': '+82',
  'Asia/Tokyo': '+81',
  'Asia/Singapore': '+65',
  'Asia/Kuala_Lumpur': '+60',
  'Asia/Bangkok': '+66',
  'Asia/Ho_Chi_Minh': '+84',
  'Asia/Kolkata': '+91',
  'Europe/London': '+44',
  'Europe/Paris': '+33',
  'Europe/Berlin': '+49',
  'Europe/Rome': '+39',
  'Europe/Moscow': '+7',
  'America/New_York': '+1',
  'America/Los_Angeles': '+1',
  'America/Sao_Paulo': '+55',
  'Australia/Sydney': '+61',
};

export const EMAIL_DOMAINS = ['gmail.com', 'outlook.com', 'qq.com', '163.com', 'icloud.com'] as const;

export function defaultDialCode(language: string, timeZone: string | undefined): string {
  const region = language.split('-').pop()?.toUpperCase() ?? '';
  const byRegion = language.includes('-') ? COUNTRIES.find((country) => country.code === region) : undefined;
  if (byRegion) return byRegion.dial;
  if (timeZone && Object.hasOwn(TIME_ZONE_DIALS, timeZone)) return TIME_ZONE_DIALS[timeZone] as string;
  return '+86';
}

export function countryForDial(dial: string): Country {
  return COUNTRIES.find((country) => country.dial === dial) ?? (COUNTRIES[0] as Country);
}

export function normalizeTarget(channel: Channel, text: string, dial: string): string {
  if (channel === 'email') return text.trim().toLowerCase();
  const digits = text.replace(/[\s()-]/g, '');
  return digits.startsWith('+') ? digits : `${dial}${digits}`;
}

export function isValidTarget(channel: Channel, target: string): boolean {
  if (channel === 'email') return /^[^@\s]+@[^@\s]*\.[^@\s]*$/.test(target);
  return /^\+[1-9]\d{7,14}$/.test(target);
}

export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

export function emailSuggestions(text: string): string[] {
  const trimmed = text.trim();
  if (trimmed === '' || /\s/.test(trimmed) || trimmed.startsWith('@')) return [];
  const parts = trimmed.split('@');
  if (parts.length > 2) return [];
  const local = parts[0] as string;
  const typedDomain = (parts[1] ?? '').toLowerCase();
  return EMAIL_DOMAINS.filter((domain) => domain.startsWith(typedDomain) && domain !== typedDomain).map((domain) => `${local}@${domain}`);
}
