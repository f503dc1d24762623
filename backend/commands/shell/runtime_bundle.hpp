// How the running copy was installed, as the packaging step recorded it in the program.
#pragma once

#include "backend/records/services.hpp"

namespace orvane_lib::commands::shell {

records::InstallationKind runtime_bundle_info();

}  // namespace orvane_lib::commands::shell
