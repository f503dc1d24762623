-- Paths were stored in their extended-length form by some builds. Stored paths are compared as
-- text, so the verbatim prefix is removed everywhere: \\?\UNC\server\share becomes
-- \\server\share, and \\?\C:\dir becomes C:\dir.

UPDATE local_skill_versions
SET skill_path = CASE
        WHEN substr(skill_path, 1, 8) = '\\?\UNC\' THEN '\\' || substr(skill_path, 9)
        ELSE substr(skill_path, 5)
    END
WHERE substr(skill_path, 1, 4) = '\\?\';

UPDATE skill_deployments
SET target_path = CASE
        WHEN substr(target_path, 1, 8) = '\\?\UNC\' THEN '\\' || substr(target_path, 9)
        ELSE substr(target_path, 5)
    END
WHERE substr(target_path, 1, 4) = '\\?\';

UPDATE library_operations
SET source_path = CASE
        WHEN substr(source_path, 1, 8) = '\\?\UNC\' THEN '\\' || substr(source_path, 9)
        ELSE substr(source_path, 5)
    END
WHERE substr(source_path, 1, 4) = '\\?\';

UPDATE library_operations
SET target_path = CASE
        WHEN substr(target_path, 1, 8) = '\\?\UNC\' THEN '\\' || substr(target_path, 9)
        ELSE substr(target_path, 5)
    END
WHERE substr(target_path, 1, 4) = '\\?\';

UPDATE library_operations
SET snapshot_path = CASE
        WHEN substr(snapshot_path, 1, 8) = '\\?\UNC\' THEN '\\' || substr(snapshot_path, 9)
        ELSE substr(snapshot_path, 5)
    END
WHERE substr(snapshot_path, 1, 4) = '\\?\';

-- The scan state holds JSON, where every backslash is written twice.
UPDATE local_skill_scan_state
SET value = replace(replace(value, '\\\\?\\UNC\\', '\\\\'), '\\\\?\\', '')
WHERE instr(value, '\\\\?\\') > 0;
