import { useEffect } from 'react';
import { migrateScanSources, useSettingsStore } from '../../stores';

// Once per start: projects kept in the settings key by earlier versions move under this device,
// then the store shows the result.
export function useScanSourceMigration(): void {
  useEffect(() => {
    migrateScanSources();
    useSettingsStore.getState().syncScanSources();
  }, []);
}
