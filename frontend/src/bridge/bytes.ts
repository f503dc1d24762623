// Byte contents cross the command channel as JSON arrays of numbers 0 to 255.

export type ByteInput = Uint8Array | ArrayBuffer | readonly number[];

// A byte content as it goes into an argument object. Typed arrays stay typed: the transport
// writes them out as the JSON arrays of numbers straight from the bytes (see `jsonArgumentBody`),
// which is many times faster than turning each byte into a number first.
export type JsonByteList = readonly number[] | Uint8Array;

export function toJsonBytes(input: ByteInput): JsonByteList {
  if (Array.isArray(input)) return input.slice();
  return ArrayBuffer.isView(input) ? input : new Uint8Array(input as ArrayBuffer);
}

// A command that promised bytes and answered something else is a broken
// contract; it fails like any command (with a text) rather than handing the
// caller a value of the wrong kind.
export function fromJsonBytes(value: unknown, command: string): Uint8Array {
  if (!Array.isArray(value)) throw `invalid answer from ${command}: expected a byte array`;
  return Uint8Array.from(value as number[]);
}

// Every byte value's digits, three places each, and how many of them it has.
const DIGITS = new Uint8Array(256 * 3);
const DIGIT_COUNT = new Uint8Array(256);
for (let b = 0; b < 256; b++) {
  const text = String(b);
  DIGIT_COUNT[b] = text.length;
  for (let k = 0; k < text.length; k++) DIGITS[b * 3 + k] = text.charCodeAt(k);
}

// Writes `[b0,b1,…]` at `start` and answers where it ends.
function writeList(bytes: Uint8Array, out: Uint8Array, start: number): number {
  let at = start;
  out[at++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i]!;
    const k = b * 3;
    out[at] = DIGITS[k]!;
    out[at + 1] = DIGITS[k + 1]!;
    out[at + 2] = DIGITS[k + 2]!;
    at += DIGIT_COUNT[b]!;
    out[at++] = 0x2c; // ,
  }
  if (bytes.length === 0) at++;
  out[at - 1] = 0x5d; // ] over the last comma
  return at;
}

// The JSON text of a command's argument object, in which every Uint8Array is written as the array
// of its numbers, exactly as JSON.stringify writes that array. Without byte lists the text is
// answered as a string; with them as its UTF-8 bytes, assembled once: the lists are written
// straight into the body in place of placeholders that JSON.stringify left for them.
export function jsonArgumentBody(value: unknown): string | Uint8Array<ArrayBuffer> {
  const lists: Uint8Array[] = [];
  // A placeholder no argument text can hold: a control character, which JSON.stringify escapes,
  // and a name drawn afresh for every body.
  const mark = `\u0000bytes-${Math.random().toString(36).slice(2)}-`;
  const text = JSON.stringify(value, (_key, member: unknown) => {
    if (!(member instanceof Uint8Array)) return member;
    lists.push(member);
    return mark + String(lists.length - 1);
  });
  if (lists.length === 0) return text;

  const written = JSON.stringify(mark).slice(0, -1); // the opening quote and the escaped mark
  const encoder = new TextEncoder();
  const pieces: Uint8Array[] = [];
  // Room for the longest writing of every list, four characters a byte ("255,") and brackets:
  // measuring each list first would cost as much as writing it.
  let room = 0;
  let from = 0;
  lists.forEach((list, index) => {
    const token = `${written}${index}"`;
    const at = text.indexOf(token, from);
    const before = encoder.encode(text.slice(from, at));
    pieces.push(before);
    room += before.length + 4 * list.length + 2;
    from = at + token.length;
  });
  const after = encoder.encode(text.slice(from));
  room += after.length;

  const body = new Uint8Array(room);
  let at = 0;
  lists.forEach((list, index) => {
    body.set(pieces[index]!, at);
    at = writeList(list, body, at + pieces[index]!.length);
  });
  body.set(after, at);
  return body.subarray(0, at + after.length);
}
