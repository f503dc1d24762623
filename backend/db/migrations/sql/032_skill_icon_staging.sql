-- Icon and cover bytes kept on this machine until they are uploaded, addressed by content.

CREATE TABLE skill_icon_staging (
    hash TEXT NOT NULL PRIMARY KEY,
    bytes BLOB NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
