// The framework core without a window system: managed state, replies, events, the runtime and
// the poisonable lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/poisonable_mutex.hpp"

namespace {

// Runs the framework on HeadlessHost and checks what a caller would see. A test fills a Builder
// with state, plugins or handlers and moves it into start, so everything has to be registered
// before that; afterwards host.invoke sends a call and returns its reply, and host.app() gives
// access to state and events. Handlers answer through a ReplyHandle, either at once or later from
// a task. Reply handles, the task runtime and the poisonable lock are also tested on their own,
// without a host.
struct Counter {
    int value = 0;
};

TEST(ManagedState, IsRegisteredOncePerType) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    builder.manage(std::make_shared<Counter>(Counter{1}));
    ASSERT_TRUE(host.start(std::move(builder)));
    auto& app = host.app();
    // A second value of the same type is turned down and the first stays, so pointers already
    // handed out keep naming the state in use.
    EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(app.try_state<Counter>()->value, 1);
    EXPECT_EQ(app.try_state<std::string>(), nullptr);
    EXPECT_EQ(desktop::state_not_managed("state", "list_library_skills"),
              "state not managed for field `state` on command `list_library_skills`. You must call `.manage()` before "
              "using this command");
}

TEST(ReplyHandle, AnswersAtMostOnce) {
    int delivered = 0;
    desktop::Reply last;
    // The callback stands in for the receiver: it counts deliveries, so a second answer would show
    // up even if the handle reported false.
    desktop::ReplyHandle handle([&](desktop::Reply r) {
        ++delivered;
        last = r;
    });
    EXPECT_TRUE(handle.reject_text("boom \"quoted\""));
    EXPECT_FALSE(handle.resolve("1"));
    EXPECT_FALSE(handle.reject_text("again"));
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(last.ok);
    // A text rejection leaves json empty; error_text() returns the text as given, with its quotes
    // unescaped.
    EXPECT_EQ(last.json, "");
    EXPECT_EQ(last.error_text(), "boom \"quoted\"");
}

TEST(Invoke, UnknownCommandsAndPluginsAreRejectedByTheFramework) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    builder.invoke_handler([](desktop::App&, desktop::Invocation&& inv) {
        // Returning false tells the framework that the command is not known here, and the
        // framework then writes the rejection itself.
        if (inv.command != "known") return false;
        inv.reply.resolve("true");
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    auto known = host.invoke("known", {});
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->ok);
    auto unknown = host.invoke("unknown", {});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error_text(), "Command unknown not found");
    auto plugin = host.invoke("plugin:nothing|here", {});
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->error_text(), "Command plugin:nothing|here not found");
}

// Writes its name to a log shared by several plugins, so the order of the setup calls can be read
// off afterwards. The log is held by reference and has to outlive the plugin.
class OrderPlugin final : public desktop::Plugin {
public:
    OrderPlugin(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    std::string name() const override { return name_; }
    std::expected<void, std::string> setup(desktop::App&) override {
        log_.push_back(name_);
        return {};
    }
    // The command arrives without its "plugin:<name>|" prefix, so "plugin:second|ping" is seen
    // here as "ping".
    bool handle(desktop::App&, const std::string& command, desktop::Invocation& inv) override {
        if (command != "ping") return false;
        // A resolved answer is JSON text, hence the quotes added around the name.
        inv.reply.resolve("\"" + name_ + "\"");
        return true;
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(Builder, PluginsSetUpInOrderBeforeTheSetupHook) {
    // Declared before the host and the builder, so it is destroyed after them and the plugins'
    // references stay valid.
    std::vector<std::string> log;
    desktop::HeadlessHost host;
    desktop::Builder builder;
    builder.plugin(std::make_shared<OrderPlugin>("first", log))
        .plugin(std::make_shared<OrderPlugin>("second", log))
        .setup([&](desktop::App&) -> std::expected<void, std::string> {
            log.push_back("setup");
            return {};
        });
    ASSERT_TRUE(host.start(std::move(builder)));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "setup"}));
    auto reply = host.invoke("plugin:second|ping", {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json, "\"second\"");
}

TEST(Builder, SetupFailureIsReported) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    // The hook's error text becomes the error of start, unchanged.
    builder.setup([](desktop::App&) -> std::expected<void, std::string> { return std::unexpected("no database"); });
    auto started = host.start(std::move(builder));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "no database");
}

TEST(Events, AreRecordedWithTheirTarget) {
    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(desktop::Builder{}));
    // The payload is JSON text, so a string carries its own quotes. emit names no window, which is
    // recorded as an absent label.
    host.app().emit_to("main", "tray://action", "\"feedback\"");
    host.app().emit("scan-sources-changed", "null");
    auto events = host.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(events[0].event, "tray://action");
    EXPECT_EQ(events[0].payload, "\"feedback\"");
    EXPECT_EQ(events[1].label, std::nullopt);
}

TEST(Invoke, RepliesFromTasksReachTheCallerWhileMainWorkRuns) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    // The test's own thread counts as the main thread: it starts the host and then waits in
    // invoke, where posted work has to be run.
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> posted_ran_on_main{false};
    builder.invoke_handler([&](desktop::App& app, desktop::Invocation&& inv) {
        // The task outlives this handler call, so it takes its own copy of the reply handle
        // instead of a reference into the invocation.
        auto reply = inv.reply;
        app.tasks().spawn([&app, &posted_ran_on_main, main_thread, reply]() mutable {
            // Work handed back to the main thread runs there before the answer goes out.
            app.runtime().post_main(
                [&posted_ran_on_main, main_thread] { posted_ran_on_main = std::this_thread::get_id() == main_thread; });
            // The pause gives the main thread time to run the posted work before the answer ends
            // the wait in invoke.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reply.resolve("42");
        });
        // True claims the command even though its answer is still to come.
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    auto reply = host.invoke("anything", {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json, "42");
    EXPECT_TRUE(posted_ran_on_main);
}

TEST(TaskRuntime, BlockingPoolDoesNotStarveWorkers) {
    desktop::TaskRuntime runtime;
    std::atomic<bool> release{false};
    for (int i = 0; i < 8; ++i)
        runtime.spawn_blocking([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    std::atomic<bool> worker_ran{false};
    runtime.spawn([&] { worker_ran = true; });
    // Waits for at most 2000 rounds of one millisecond or more, so a starved worker fails the test
    // instead of hanging it.
    for (int i = 0; i < 2000 && !worker_ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // EXPECT lets the test go on after a failure; leaving here would keep the eight blocking tasks
    // spinning.
    EXPECT_TRUE(worker_ran);
    // Has to come before wait_idle, which would otherwise wait for tasks that never end. The tasks
    // refer to locals of this test, so they must be done before it returns.
    release = true;
    runtime.wait_idle();
}

TEST(PoisonableMutex, AnExceptionInsideMarksItPoisoned) {
    desktop::PoisonableMutex<int> mutex(5);
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        **guard = 6;
    }
    // Releasing the guard normally leaves the lock usable, even though the value was changed.
    EXPECT_FALSE(mutex.is_poisoned());
    // The exception passes through the guard's scope, so the guard is destroyed by unwinding and
    // the value may be half changed. That is what poisons the lock.
    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            **guard = 7;
            throw std::runtime_error("half done");
        },
        std::runtime_error);
    // A poisoned lock hands out an error in place of a guard, so the value 7 cannot be reached
    // this way.
    auto after = mutex.lock();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

TEST(PoisonableMutex, AGuardTakenDuringUnwindingDoesNotPoison) {
    desktop::PoisonableMutex<int> mutex;
    struct LocksInDestructor {
        desktop::PoisonableMutex<int>& m;
        ~LocksInDestructor() {
            auto g = m.lock();
            if (g) **g = 1;
        }
    };
    try {
        // The destructor of l runs while the exception is already under way. Its guard is both
        // taken and released during that unwinding, so nothing failed inside it; asking merely
        // whether an exception is in flight at release would poison the lock wrongly.
        LocksInDestructor l{mutex};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.is_poisoned());
}

}  // namespace
