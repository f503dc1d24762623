-- Skill packs applied on this machine, so that an application can be reverted.

CREATE TABLE local_skill_pack_applications (
    id TEXT PRIMARY KEY,
    pack_id TEXT NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('symlink', 'copy')),
    status TEXT NOT NULL CHECK (status IN ('applied', 'partially_applied', 'reverted')),
    installations_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    reverted_at TEXT
);
