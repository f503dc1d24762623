#include "single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include <fmt/format.h>

namespace desktop {
namespace {

constexpr std::string_view kActivate = "activate\n";
// Nothing longer is a message of ours: the reader stops there.
constexpr std::size_t kMaxMessage = 64;

std::filesystem::path runtime_folder(const std::string& identifier) {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/')
        return std::filesystem::path(dir) / identifier;
    return std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(::getuid()));
}

// The folder holds the lock and the socket a later copy talks to, so it must be this user's alone:
// under a shared /tmp another user can create it first (or put a link there) and would then
// answer our second launches. Made 0700 when missing; an existing one is never repaired, only used
// when it already is a private folder of ours.
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno)));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(fmt::format("cannot inspect {}: {}", folder.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
    if (st.st_uid != ::getuid())
        return std::unexpected(fmt::format("{} belongs to another user (uid {})", folder.string(), st.st_uid));
    if ((st.st_mode & 07777) != 0700)
        return std::unexpected(fmt::format("{} has mode {:04o}, not 0700", folder.string(), st.st_mode & 07777));
    return {};
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    return true;
}

}  // namespace

bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The listening socket and the connections of later copies still being read. Lives on the heap
// so the main loop's callbacks keep a stable address when the SingleInstance moves.
struct SingleInstance::Listener {
    struct Client {
        Listener* owner;
        int fd;
        unsigned watch = 0;
        std::string received;
    };

    std::function<void()> on_activate;
    int fd = -1;
    unsigned watch = 0;
    std::list<Client> clients;  // stable addresses for the callbacks

    ~Listener() {
        for (auto& client : clients) {
            g_source_remove(client.watch);
            ::close(client.fd);
        }
        if (watch) g_source_remove(watch);
        if (fd >= 0) ::close(fd);
    }

    static gboolean on_connection(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Listener*>(data);
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) break;
            // Only a peer of the same user may ask us to show ourselves.
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
                ::close(client);
                continue;
            }
            auto& entry = self->clients.emplace_back(Client{self, client, 0, {}});
            entry.watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                        &entry);
        }
        return G_SOURCE_CONTINUE;
    }

    // Reads the later copy's message to its end before closing: closing first would leave that
    // copy writing into a closed socket.
    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto* client = static_cast<Client*>(data);
        char buffer[kMaxMessage];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;  // the rest is still coming
            if (n <= 0) break;                                       // the end, or a broken connection
            client->received.append(buffer, static_cast<std::size_t>(n));
            if (client->received.find('\n') != std::string::npos || client->received.size() >= kMaxMessage) break;
        }
        const bool activate = client->received.starts_with(kActivate);
        Listener* self = client->owner;
        ::close(fd);
        self->clients.remove_if([client](const Client& c) { return &c == client; });
        if (activate) self->on_activate();
        return G_SOURCE_REMOVE;
    }
};

SingleInstance::SingleInstance(std::filesystem::path folder, int lock_fd)
    : folder_(std::move(folder)), lock_fd_(lock_fd) {}

std::expected<SingleInstance, std::string> SingleInstance::acquire(const std::string& identifier) {
    auto folder = runtime_folder(identifier);
    if (auto owned = private_folder(folder); !owned) return std::unexpected(owned.error());
    int fd = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SingleInstance(folder, -1);
    }
    return SingleInstance(folder, fd);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : folder_(std::move(other.folder_)), lock_fd_(other.lock_fd_), listener_(std::move(other.listener_)) {
    other.lock_fd_ = -1;
}

SingleInstance::~SingleInstance() {
    listener_.reset();
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::notify_primary() {
    sockaddr_un addr;
    if (!socket_address(folder_ / "instance.sock", addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send_all(fd, kActivate);
    ::close(fd);
    return sent;
}

void SingleInstance::listen(std::function<void()> on_activate) {
    auto path = folder_ / "instance.sock";
    sockaddr_un addr;
    if (!socket_address(path, addr)) return;
    ::unlink(path.c_str());  // left by a copy that did not end cleanly; we hold the lock now
    auto listener = std::make_unique<Listener>();
    listener->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener->fd < 0) return;
    if (::bind(listener->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener->fd, 8) != 0)
        return;
    listener->on_activate = std::move(on_activate);
    listener->watch = g_unix_fd_add(listener->fd, G_IO_IN, Listener::on_connection, listener.get());
    listener_ = std::move(listener);
}

}  // namespace desktop
