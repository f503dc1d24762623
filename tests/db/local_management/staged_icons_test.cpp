// Staged icons: content addressing, first write kept, reference checks, lock poisoning.
#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/db/database_state.hpp"
#include "backend/db/local_management/staged_icons.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using testing::DbTest;

// Tests the staging of icon bytes under a reference made of "local:" and their SHA-256 digest.
// stage_icon_bytes and read_staged_icon_bytes work through state_, while the fixture's own
// connection to the same file inspects or alters the table behind them. Failures are compared by
// their exact text, which shows whether a reference was malformed, well formed but absent, or
// stopped by a poisoned lock.
class StagedIconsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The staging operations lock the state themselves, so they get a connection of their own
        // to the same file; the fixture's connection checks what they wrote.
        auto second = Connection::open(dir() / "orvane.db");
        ASSERT_TRUE(second);
        state_.emplace(std::move(*second));
    }
    void TearDown() override {
        // The second connection is destroyed before the base tear-down, the reverse of the set-up
        // order.
        state_.reset();
        DbTest::TearDown();
    }
    static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

    std::optional<DatabaseState> state_;
};

// SHA-256 of "abc".
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(StagedIconsTest, BytesAreStoredOnceUnderTheirDigest) {
    auto reference = stage_icon_bytes(*state_, bytes("abc"));
    ASSERT_TRUE(reference) << reference.error();
    EXPECT_EQ(*reference, "local:" + std::string(kAbcDigest));
    // A back-dated creation time acts as a marker: if staging the same bytes again rewrote the
    // row, the date checked below would change.
    exec("UPDATE skill_icon_staging SET created_at = '2020-01-01 00:00:00'");

    auto again = stage_icon_bytes(*state_, bytes("abc"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *reference);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_icon_staging"), 1);
    EXPECT_EQ(text("SELECT created_at FROM skill_icon_staging"), "2020-01-01 00:00:00");

    auto read = read_staged_icon_bytes(*state_, *reference);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, bytes("abc"));
}

TEST_F(StagedIconsTest, EmptyBytesAreRefusedAndNothingIsWritten) {
    auto refused = stage_icon_bytes(*state_, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "图标字节为空");
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_icon_staging"), 0);
}

TEST_F(StagedIconsTest, ReferencesAreCheckedBeforeTheLookup) {
    // The bytes of "abc" are stored first, so the upper-case reference fails although its digest,
    // written in lower case, is present.
    ASSERT_TRUE(stage_icon_bytes(*state_, bytes("abc")));
    std::string upper = "local:" + std::string(kAbcDigest);
    // The cast is needed because std::toupper is undefined for negative char values. The loop also
    // turns the prefix into "LOCAL:", so its six characters are put back afterwards.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.replace(0, 6, "local:");
    struct Case {
        std::string reference;
        std::string error;
    };
    // Two different errors are at stake. A wrong prefix, 63 digits or the letter g make a
    // reference malformed; 64 hex digits in either case pass that check and then fail in the
    // lookup, which is case-sensitive.
    const Case cases[] = {
        {upper, "暂存图标不存在: " + upper},
        {"blob:" + std::string(kAbcDigest), "非法的暂存图标引用: blob:" + std::string(kAbcDigest)},
        {"local:" + std::string(kAbcDigest.substr(1)),
         "非法的暂存图标引用: local:" + std::string(kAbcDigest.substr(1))},
        {"local:" + std::string(63, 'a') + "g", "非法的暂存图标引用: local:" + std::string(63, 'a') + "g"},
        {"local:" + std::string(64, 'f'), "暂存图标不存在: local:" + std::string(64, 'f')},
    };
    for (const auto& c : cases) {
        auto read = read_staged_icon_bytes(*state_, c.reference);
        ASSERT_FALSE(read) << c.reference;
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST_F(StagedIconsTest, APoisonedLockFailsBothOperations) {
    try {
        auto guard = state_->connection.lock();
        ASSERT_TRUE(guard);
        // The exception leaves the block while guard is still held, so the guard is destroyed
        // during unwinding, and that marks the lock as poisoned for the calls that follow.
        throw std::runtime_error("task failed while holding the database");
    } catch (const std::runtime_error&) {
    }
    const std::string poisoned = "poisoned lock: another task failed inside";
    auto staged = stage_icon_bytes(*state_, bytes("abc"));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), poisoned);
    auto read = read_staged_icon_bytes(*state_, "local:" + std::string(kAbcDigest));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), poisoned);
    // A bad reference is refused before the lock is taken.
    EXPECT_EQ(read_staged_icon_bytes(*state_, "local:x").error(), "非法的暂存图标引用: local:x");
}

}  // namespace
}  // namespace orvane_lib::db
