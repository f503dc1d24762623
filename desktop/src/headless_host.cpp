#include "desktop/headless_host.hpp"

namespace desktop {

HeadlessHost::~HeadlessHost() {
    // Tasks may still hold the application; let them finish before it goes away.
    if (app_) app_->tasks().wait_idle();
}

std::expected<void, std::string> HeadlessHost::start(Builder&& builder) {
    auto app = builder.build(*this);
    if (!app) return std::unexpected(app.error());
    app_ = std::move(*app);
    auto setup = app_->run_setup();
    run_posted();
    return setup;
}

std::optional<Reply> HeadlessHost::invoke(const std::string& command, Payload payload, const std::string& window,
                                          std::chrono::milliseconds timeout) {
    auto result = std::make_shared<std::optional<Reply>>();
    ReplyHandle handle([this, result](Reply reply) {
        {
            std::lock_guard lock(mutex_);
            *result = std::move(reply);
        }
        wake_.notify_all();
    });
    app_->invoke(Invocation{command, window, std::move(payload), handle});
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_posted();
        std::unique_lock lock(mutex_);
        if (result->has_value()) return **result;
        if (restart_requested_ || exit_code_) return std::nullopt;  // the process would end here
        if (!wake_.wait_until(lock, deadline, [&] {
                return result->has_value() || !posted_.empty() || restart_requested_ || exit_code_.has_value();
            }))
            return std::nullopt;
    }
}

void HeadlessHost::run_posted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
    }
}

std::vector<RecordedEvent> HeadlessHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<int> HeadlessHost::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

bool HeadlessHost::restart_requested() const {
    std::lock_guard lock(mutex_);
    return restart_requested_;
}

void HeadlessHost::post_main(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_all();
}

void HeadlessHost::emit(const std::optional<std::string>& label, const std::string& event, const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back(RecordedEvent{label, event, payload_json});
}

void HeadlessHost::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (!exit_code_) exit_code_ = code;
    }
    wake_.notify_all();
}

void HeadlessHost::restart() {
    {
        std::lock_guard lock(mutex_);
        restart_requested_ = true;
    }
    wake_.notify_all();
}

}  // namespace desktop
