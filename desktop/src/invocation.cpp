/*
 * Passes at most one reply to the sink: the atomic exchange lets the first caller through, and
 * later ones, or a handle without state, get false.
 */
#include "desktop/invocation.hpp"

namespace desktop {

bool ReplyHandle::deliver(Reply reply) {
    if (!state_) return false;
    bool expected = false;
    if (!state_->answered.compare_exchange_strong(expected, true)) return false;
    state_->sink(std::move(reply));
    return true;
}

bool ReplyHandle::resolve(std::string json_text) { return deliver(Reply{true, std::move(json_text), {}}); }

bool ReplyHandle::reject_text(std::string text) { return deliver(Reply{false, {}, std::move(text)}); }

}  // namespace desktop
