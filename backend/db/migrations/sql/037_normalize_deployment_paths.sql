-- Target paths are compared as text, so a trailing separator made the same folder look like
-- two. Drive roots such as C:\ keep theirs.

UPDATE skill_deployments
SET target_path = rtrim(rtrim(target_path, '\'), '/')
WHERE length(target_path) > 3
  AND substr(target_path, -1) IN ('\', '/');
