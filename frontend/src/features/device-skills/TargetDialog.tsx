// The target dialog is part of the component kit; the device page keeps importing it from here.

export * from '../../ui/TargetDialog';
