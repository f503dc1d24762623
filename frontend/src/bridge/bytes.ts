// Byte contents cross the command channel as JSON arrays of numbers 0 to 255.

export type ByteInput = Uint8Array | ArrayBuffer | readonly number[];

export function toJsonBytes(input: ByteInput): number[] {
  if (Array.isArray(input)) return input.slice();
  return Array.from(ArrayBuffer.isView(input) ? input : new Uint8Array(input as ArrayBuffer));
}

// A command that promised bytes and answered something else is a broken
// contract; it fails like any command (with a text) rather than handing the
// caller a value of the wrong kind.
export function fromJsonBytes(value: unknown, command: string): Uint8Array {
  if (!Array.isArray(value)) throw `invalid answer from ${command}: expected a byte array`;
  return Uint8Array.from(value as number[]);
}
