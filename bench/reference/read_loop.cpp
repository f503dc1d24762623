// The reference of scripts/bench-scan: reads every file named in a list (NUL-separated, made
// before the timing starts) once, whole, through one reused buffer, on one thread. No walk, no
// parsing, no hashing: the least that any scan reading the same files can cost.
// Usage: quillmere-read-loop LIST   (prints the files and bytes read)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
        return 2;
    }
    std::string list;
    {
        const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        char chunk[65536];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) list.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
    }
    static char buffer[65536];
    unsigned long long files = 0, bytes = 0;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<unsigned long long>(n);
        ::close(fd);
        ++files;
    }
    std::printf("%llu files, %llu bytes\n", files, bytes);
    return 0;
}
