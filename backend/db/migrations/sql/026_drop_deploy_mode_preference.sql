-- The remembered deploy mode is no longer a global preference; each deployment chooses its own.

DELETE FROM local_settings WHERE key = 'deploy_mode_preference';
