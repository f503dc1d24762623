// Where updates may come from and how they are checked: the trusted update hosts, the build's
// minisign verification key and an extra CA file. Compiled-in defaults; tests set them in
// process, and the command runner and the automation mode of the program read the
// QUILLMERE_TEST_UPDATE_HOSTS, QUILLMERE_TEST_UPDATE_PUBKEY and QUILLMERE_TEST_CA_FILE variables.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane_lib::app_services {

struct UpdateEndpoints {
    std::vector<std::string> trusted_hosts;  // compared byte for byte with a lower-cased host
    std::string public_key;                  // base64 of the minisign key file
    std::optional<std::string> ca_file{};    // added trust for TLS, none in a normal start
};

// The compiled-in endpoints: the maker's web and download hosts and the build's key.
UpdateEndpoints default_update_endpoints();

UpdateEndpoints current_update_endpoints();
void set_update_endpoints(UpdateEndpoints endpoints);

// Applies the test variables that are set; never called in a normal start of the program.
void apply_update_endpoint_overrides_from_environment();

}  // namespace orvane_lib::app_services
