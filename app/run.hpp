// The main routine of the desktop program.
#pragma once

namespace orvane_lib {

// Runs the application until it exits; the process exit code.
int run(int argc, char** argv);

}  // namespace orvane_lib
