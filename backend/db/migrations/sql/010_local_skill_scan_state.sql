-- Scan state kept between starts (first sighting of each skill path, paths of the last scan).

CREATE TABLE local_skill_scan_state (
    key TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL
);
