// A process-wide observer called right after every mutating step of the file-system layer has
// run, whether it succeeded or not: the functions of fs.hpp that create, rename, remove, copy,
// write or link, and the atomic file replacements built beside them. The crash tests install one
// that stops the process at a chosen step; the program never sets it.
#pragma once

namespace orvane_lib::platform::fs {

using StepObserver = void (*)();
// nullptr removes the observer.
void set_step_observer(StepObserver observer);
// Called by the layer after such a step.
void step_done();

}  // namespace orvane_lib::platform::fs
