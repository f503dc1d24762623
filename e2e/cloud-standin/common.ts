// Small helpers and rules every resource of the stand-in shares.

import { createHash, randomBytes } from "node:crypto";
import type { Role, State } from "./state.ts";

export const ROLE_RANK: Record<Role, number> = {
  viewer: 0,
  member: 1,
  admin: 2,
  owner: 3,
};
export const UPGRADE = (
  feature: string,
  usage: number,
  limit: number,
  workspaceId?: string,
) => ({
  code: "upgrade_required",
  message: "quota used up",
  feature,
  usage,
  limit,
  ...(workspaceId ? { workspace_id: workspaceId } : {}),
});

export const now = () => new Date().toISOString();
export const sha256 = (bytes: Buffer) =>
  createHash("sha256").update(bytes).digest("hex");
export const text = (value: unknown) =>
  typeof value === "string" ? value : "";
export const nextId = (state: State, prefix: string) =>
  `${prefix}_${(state.counter += 1).toString(36)}${randomBytes(3).toString("hex")}`;
