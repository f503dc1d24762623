// The single-instance lock and socket: a later copy reaches the running one, the running copy
// reads a whole message before it closes, a writer whose peer has gone is not killed, and a shared
// temporary folder never hands our socket to another user.
#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <gmock/gmock.h>

#include "desktop/gtk/src/single_instance.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using desktop::SingleInstance;

constexpr const char* kIdentifier = "com.orvane.single-instance-test";

// Runs the main loop until `done` holds; gives up after a long time only when something is wrong.
template <class Done>
bool spin_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
        ::usleep(1000);
    }
    return true;
}

// True once the other end closed the connection (reading gives its end).
bool peer_closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

int connect_to(const std::filesystem::path& socket_path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(socket_path.native().size(), sizeof addr.sun_path);
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
}

// A socket's path must fit in 108 bytes, so the runtime folder is a short one of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qsi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime = pattern;
        home.set("XDG_RUNTIME_DIR", runtime);
    }
    void TearDown() override { std::filesystem::remove_all(runtime); }
    std::filesystem::path socket_path() const { return runtime / kIdentifier / "instance.sock"; }

    testsupport::TempHome home;
    std::filesystem::path runtime;
};

TEST_F(SingleInstanceTest, ALaterCopyAsksTheRunningOneToShowItself) {
    auto first = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->primary());
    int activations = 0;
    first->listen([&] { ++activations; });

    auto second = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->primary());
    EXPECT_TRUE(second->notify_primary());
    EXPECT_TRUE(spin_until([&] { return activations == 1; }));
    EXPECT_TRUE(second->notify_primary());
    EXPECT_TRUE(spin_until([&] { return activations == 2; }));
}

TEST_F(SingleInstanceTest, TheRunningCopyReadsTheWholeMessageBeforeClosing) {
    auto first = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(first && first->primary());
    int activations = 0;
    first->listen([&] { ++activations; });

    // The message arrives in two pieces with the main loop running in between: the first piece
    // must not end the conversation.
    const int fd = connect_to(socket_path());
    ASSERT_TRUE(desktop::send_all(fd, "acti"));
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE), ::usleep(1000);
    EXPECT_FALSE(peer_closed(fd));
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(desktop::send_all(fd, "vate\n"));
    EXPECT_TRUE(spin_until([&] { return activations == 1; }));
    EXPECT_TRUE(spin_until([&] { return peer_closed(fd); }));
    ::close(fd);

    // Anything else is read and closed without showing the window.
    const int other = connect_to(socket_path());
    ASSERT_TRUE(desktop::send_all(other, "show me everything\n"));
    EXPECT_TRUE(spin_until([&] { return peer_closed(other); }));
    ::close(other);
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstanceSocket, WritingToAPeerThatClosedDoesNotKillTheWriter) {
    // With SIGPIPE's default action, a write that raised it would end this test's process.
    ::signal(SIGPIPE, SIG_DFL);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    EXPECT_FALSE(desktop::send_all(pair[0], "activate\n"));
    ::close(pair[0]);
}

TEST_F(SingleInstanceTest, WithNoRunningCopyTheNoticeGoesNowhere) {
    auto first = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(first && first->primary());  // holds the lock but does not listen
    auto second = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(second && !second->primary());
    EXPECT_FALSE(second->notify_primary());
}

// Without XDG_RUNTIME_DIR the folder lives in the shared temporary folder, where anyone could have
// made it first. Only a real folder of this user with mode 0700 is used; anything else is refused
// (and left as it is) so the program runs without a single instance instead.
class SharedTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qsit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tmp = pattern;
        home.set("XDG_RUNTIME_DIR", "");
        home.set("TMPDIR", tmp);
    }
    void TearDown() override { std::filesystem::remove_all(tmp); }
    std::filesystem::path folder() const { return tmp / (std::string(kIdentifier) + "-" + std::to_string(::getuid())); }
    static unsigned mode_of(const std::filesystem::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    testsupport::TempHome home;
    std::filesystem::path tmp;
};

TEST_F(SharedTempFolderTest, AMissingFolderIsMadePrivate) {
    ::umask(0);  // the folder's mode must not depend on the caller's mask
    auto first = SingleInstance::acquire(kIdentifier);
    ::umask(022);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->primary());
    EXPECT_EQ(mode_of(folder()), 0700u);
    auto second = SingleInstance::acquire(kIdentifier);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->primary());
}

TEST_F(SharedTempFolderTest, AFolderThatIsNotPrivatelyOursIsRefusedAndLeftAlone) {
    const std::filesystem::path elsewhere = tmp / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* error;
    };
    const std::vector<Case> cases{
        {"open to everyone",
         [&] {
             std::filesystem::create_directory(folder());
             ::chmod(folder().c_str(), 0777);
         },
         "has mode 0777, not 0700"},
        {"readable by the group",
         [&] {
             std::filesystem::create_directory(folder());
             ::chmod(folder().c_str(), 0750);
         },
         "has mode 0750, not 0700"},
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, folder());
         },
         "is not a folder"},
        {"a file", [&] { std::ofstream(folder()) << "x"; }, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder());
        std::filesystem::remove_all(elsewhere);
        c.make();
        const unsigned before = mode_of(folder());
        auto instance = SingleInstance::acquire(kIdentifier);
        ASSERT_FALSE(instance);
        EXPECT_THAT(instance.error(), ::testing::HasSubstr(folder().string()));
        EXPECT_THAT(instance.error(), ::testing::HasSubstr(c.error));
        EXPECT_EQ(mode_of(folder()), before);
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(folder() / "instance.lock", ec));
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "instance.lock", ec));
    }
}

TEST_F(SharedTempFolderTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    std::filesystem::create_directory(folder());
    ::chmod(folder().c_str(), 0700);
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0) << std::strerror(errno);
    auto instance = SingleInstance::acquire(kIdentifier);
    ASSERT_FALSE(instance);
    EXPECT_THAT(instance.error(), ::testing::HasSubstr("belongs to another user (uid 65534)"));
}

}  // namespace
