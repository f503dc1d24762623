// The conversions TRY makes when the caller's error type differs from the step's: the text stays
// the one the failing layer writes, the kind and the code come along into an Error.
#include <gtest/gtest.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "backend/db/database_error.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/records/json/read_error.hpp"
#include "backend/text/error.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib {
namespace {

// Drives TRY and TRY_ASSIGN across differing error types. One helper wraps an error in an
// expected, two others pass it out of functions whose error type is the target, and convert sends
// one source error through both, into Error and into std::string. The tests compare text, kind and
// code, then check that an error of the same type keeps its fields and that a success carries on
// after the macro.
template <class E>
std::expected<int, E> failed(E error) {
    return std::unexpected(std::move(error));
}

// The caller names Target and the compiler deduces Source, so the conversion under test happens
// where TRY leaves this function. The plain return is reached only on success.
template <class Target, class Source>
std::expected<void, Target> tried(Source error) {
    TRY(failed(std::move(error)));
    return {};
}

// Using value in the return shows that TRY_ASSIGN declares it in this scope; a failed step does
// not get that far.
template <class Target, class Source>
std::expected<int, Target> tried_assign(Source error) {
    TRY_ASSIGN(value, failed(std::move(error)));
    return value + 1;
}

// Holds converted results and expectations side by side. A string target can carry only text, so
// kind and code are compared on via_error alone.
struct Case {
    const char* name;
    Error via_error;       // what a function returning expected<T, Error> receives
    std::string via_text;  // what a function returning expected<T, std::string> receives
    Error::Kind kind;
    std::optional<int> code;
    std::string text;
};

template <class Source>
Case convert(const char* name, const Source& source, Error::Kind kind, std::optional<int> code, std::string text) {
    // The source is copied into each call, so both conversions start from the same error.
    return {name, tried<Error>(source).error(), tried_assign<std::string>(source).error(), kind, code, std::move(text)};
}

TEST(ErrorTest, ConversionsKeepTheLayersTextAndCarryKindAndCode) {
    // A code comes along only where the source had one, as with a SQLite result or an errno. A NUL
    // in a path is of kind Os yet has no code, and a positioned JSON error puts its line and
    // column into the text instead.
    const Case cases[] = {
        convert("sqlite", db::DatabaseError::sqlite(19, "UNIQUE constraint failed: skills.id"), Error::Kind::Sqlite, 19,
                "sqlite error: UNIQUE constraint failed: skills.id"),
        convert("database json", db::DatabaseError::json("expected value at line 1 column 1"), Error::Kind::Json,
                std::nullopt, "json error: expected value at line 1 column 1"),
        convert("database other", db::DatabaseError::other("技能不存在"), Error::Kind::Database, std::nullopt,
                "database error: 技能不存在"),
        convert("errno", std::error_code(ENOENT, std::generic_category()), Error::Kind::Os, ENOENT,
                platform::os_error_text(ENOENT)),
        convert("system category", std::error_code(EACCES, std::system_category()), Error::Kind::Os, EACCES,
                platform::os_error_text(EACCES)),
        convert("nul in path", platform::nul_in_path_error(), Error::Kind::Os, std::nullopt,
                std::string(platform::nul_in_path_text)),
        convert("json reader", records::json::ReadError{"missing field `name`"}, Error::Kind::Json, std::nullopt,
                "missing field `name`"),
        convert("json reader positioned", records::json::ReadError{"trailing characters", 2, 7}, Error::Kind::Json,
                std::nullopt, "trailing characters at line 2 column 7"),
        convert("text", std::string("签名无效"), Error::Kind::Text, std::nullopt, "签名无效"),
        convert("error", Error{Error::Kind::Sqlite, 5, "sqlite error: database is locked"}, Error::Kind::Sqlite, 5,
                "sqlite error: database is locked"),
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.via_text, c.text) << c.name;
        EXPECT_EQ(c.via_error.text, c.text) << c.name;
        EXPECT_EQ(c.via_error.kind, c.kind) << c.name;
        EXPECT_EQ(c.via_error.code, c.code) << c.name;
    }
    // The texts are the ones each layer writes itself.
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(ErrorTest, SameTypePassesUnchangedAndSuccessGoesOn) {
    const auto db = tried<db::DatabaseError>(db::DatabaseError::sqlite(5, "database is locked")).error();
    EXPECT_EQ(db.kind, db::DatabaseError::Kind::Sqlite);
    EXPECT_EQ(db.code, 5);
    EXPECT_EQ(db.message, "database is locked");
    const auto ec = tried<std::error_code>(std::error_code(EEXIST, std::generic_category())).error();
    EXPECT_EQ(ec, std::error_code(EEXIST, std::generic_category()));

    auto ok = []() -> std::expected<int, std::string> {
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro argument.
        TRY_ASSIGN(value, (std::expected<int, db::DatabaseError>(41)));
        TRY((std::expected<void, std::error_code>()));
        return value + 1;
    };
    // 41 plus 1 shows that neither successful step left the lambda early.
    EXPECT_EQ(ok(), 42);
}

}  // namespace
}  // namespace orvane_lib
