/*
 * Looks up and stores text secrets through libsecret's blocking calls. Both functions pass the
 * same schema and a label attribute, so a stored item is found again under the label it was stored
 * with. A GError from the library ends up as the text of the returned error.
 */
#include "backend/platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace orvane_lib::platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "com.orvane.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"label", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// Takes ownership of error and frees it, so the message is copied first. A null error, as when a
// store fails without giving one, gets the fixed text.
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "the Secret Service did not answer";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secret_service_lookup(std::string_view label) {
    const std::string key(label);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "label", key.c_str(), nullptr);
    if (error) {
        if (found) secret_password_free(found);
        return std::unexpected(take_error(error));
    }
    // Null without an error means that no item matched: a success holding an empty optional, not a
    // failure.
    if (!found) return std::optional<std::string>{};
    std::string value(found);
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

std::expected<void, std::string> secret_service_store(std::string_view label, std::string_view description,
                                                      std::string_view secret) {
    // libsecret takes C strings, and a string_view need not end in a NUL byte, hence the copies.
    const std::string key(label);
    const std::string title(description);
    const std::string value(secret);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, title.c_str(),
                                                       value.c_str(), nullptr, &error, "label", key.c_str(), nullptr);
    if (error || !stored) return std::unexpected(take_error(error));
    return {};
}

}  // namespace orvane_lib::platform
