// A few commands record who deployed a skill and fall back to the signed-in
// user when the caller names nobody. The session layer owns that knowledge and
// registers how to read it; until it does, nobody is signed in.

type UserIdSource = () => string | null | undefined;

let source: UserIdSource = () => null;

export function setSignedInUserSource(read: UserIdSource | null): void {
  source = read ?? (() => null);
}

export function signedInUserId(): string | null {
  return source() ?? null;
}
