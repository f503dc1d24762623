-- Category tags of a library skill: slot 1 is the primary category, slots 2 to 4 secondary ones.

CREATE TABLE library_skill_tags (
    library_skill_id TEXT NOT NULL REFERENCES library_skills(id) ON DELETE CASCADE,
    tag_slug TEXT NOT NULL,
    slot INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 4),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (library_skill_id, slot)
);

CREATE INDEX idx_library_skill_tags_slug ON library_skill_tags (tag_slug);
