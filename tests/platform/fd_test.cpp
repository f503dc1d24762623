// The descriptor guard: one owner closes, moving hands the descriptor on, and read_all reads to the
// end within its limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "backend/platform/fd.hpp"

namespace {

using orvane_lib::platform::Fd;
using orvane_lib::platform::read_all;

// Checks descriptor ownership by asking the kernel whether a raw number is still open, and bounded
// reading on an in-memory file. fcntl failing with EBADF is what marks a number as closed.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

std::pair<Fd, Fd> make_pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {Fd(ends[0]), Fd(ends[1])};
}

TEST(Fd, TheLastOwnerCloses) {
    auto [reader, writer] = make_pipe();
    // Kept aside because the guard gives up the number when it is moved from.
    const int raw = reader.get();
    {
        Fd moved(std::move(reader));
        EXPECT_FALSE(reader.ok());
        Fd assigned;
        assigned = std::move(moved);
        // Ownership has passed through a move construction and a move assignment, and the
        // descriptor must still be open until the scope ends.
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    const int written = writer.get();
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(is_open(written));
    EXPECT_FALSE(writer.close());  // nothing left to close
}

TEST(Fd, ReadAllReadsToTheEndWithinItsLimit) {
    const std::string content(200'000, 'q');  // several reads' worth
    Fd file(::memfd_create("read-all", MFD_CLOEXEC));
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::write(file.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // The limit is inclusive: 200,000 bytes pass with a limit of 200,000 and fail with 199,999.
    for (const auto& [limit, whole] : {std::pair{content.size(), true}, {content.size() - 1, false}}) {
        // The write, and then the first read, leave the offset at the end.
        ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
        const auto bytes = read_all(file, limit);
        if (whole) {
            ASSERT_TRUE(bytes);
            EXPECT_EQ(*bytes, content);
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error(), std::errc::file_too_large);
        }
    }
}

}  // namespace
