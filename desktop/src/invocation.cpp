#include "desktop/invocation.hpp"

namespace desktop {

std::string Reply::error_text() const {
    auto value = Json::parse(json, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
    return json;
}

bool ReplyHandle::deliver(Reply reply) {
    if (!state_) return false;
    bool expected = false;
    if (!state_->answered.compare_exchange_strong(expected, true)) return false;
    state_->sink(std::move(reply));
    return true;
}

bool ReplyHandle::resolve(std::string json_text) { return deliver(Reply{true, std::move(json_text)}); }

bool ReplyHandle::reject(const Json& value) { return deliver(Reply{false, value.dump()}); }

}  // namespace desktop
