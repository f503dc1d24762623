-- Project roots are compared as text too; same rule as for target paths.

UPDATE skill_deployments
SET project_root = rtrim(rtrim(project_root, '\'), '/')
WHERE project_root IS NOT NULL
  AND length(project_root) > 3
  AND substr(project_root, -1) IN ('\', '/');
