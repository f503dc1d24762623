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

namespace desktop {
namespace {

std::filesystem::path runtime_folder(const std::string& identifier) {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return std::filesystem::path(dir) / identifier;
    return std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(::getuid()));
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    return true;
}

}  // namespace

std::expected<SingleInstance, std::string> SingleInstance::acquire(const std::string& identifier) {
    auto folder = runtime_folder(identifier);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    int fd = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SingleInstance(folder, -1);
    }
    return SingleInstance(folder, fd);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : folder_(std::move(other.folder_)),
      lock_fd_(other.lock_fd_),
      listen_fd_(other.listen_fd_),
      watch_(other.watch_),
      callback_(other.callback_) {
    other.lock_fd_ = other.listen_fd_ = -1;
    other.watch_ = 0;
    other.callback_ = nullptr;
}

SingleInstance::~SingleInstance() {
    if (watch_) g_source_remove(watch_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    delete callback_;
}

void SingleInstance::notify_primary() {
    sockaddr_un addr;
    if (!socket_address(folder_ / "instance.sock", addr)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const char message[] = "activate\n";
        (void)!::write(fd, message, sizeof message - 1);
    }
    ::close(fd);
}

void SingleInstance::listen(std::function<void()> on_activate) {
    auto path = folder_ / "instance.sock";
    sockaddr_un addr;
    if (!socket_address(path, addr)) return;
    ::unlink(path.c_str());  // left by a copy that did not end cleanly; we hold the lock now
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    callback_ = new std::function<void()>(std::move(on_activate));
    watch_ = g_unix_fd_add(
        listen_fd_, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) break;
                // Only a peer of the same user may ask us to show ourselves.
                ucred cred{};
                socklen_t len = sizeof cred;
                bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
                ::close(client);
                if (same_user) (*static_cast<std::function<void()>*>(data))();
            }
            return G_SOURCE_CONTINUE;
        },
        callback_);
}

}  // namespace desktop
