-- Local version numbers become semantic-version texts. Integer numbers cannot be mapped onto
-- them meaningfully, so the history starts again.

DELETE FROM local_skill_versions;
DROP TABLE local_skill_versions;

CREATE TABLE local_skill_versions (
    id TEXT NOT NULL PRIMARY KEY,
    skill_path TEXT NOT NULL,
    version_no TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (skill_path, version_no),
    UNIQUE (skill_path, content_hash)
);
