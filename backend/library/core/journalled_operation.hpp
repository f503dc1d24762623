// A journalled run of a library operation: its journal row is opened before the work touches any
// folder or row, and closed with the work's outcome; a run that creates a library skill then tells
// the row the new skill's id. A start after a stop in the middle finds the open row and settles
// what the run left (interrupted_operations).
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/operation_journal.hpp"

namespace orvane_lib::library {

// How a failed write of the journal reads in an answer: the database's whole text, or only its
// message without the kind's prefix (the form some commands have always answered with).
enum class JournalErrorText { Full, Message };

struct JournalledOperation {
    db::NewLibraryOperation row;
    // The phase a successful run closes its row with.
    std::string_view finishing_phase = db::kPhaseCompleted;
    JournalErrorText error_text = JournalErrorText::Full;
    // For a run that creates a library skill (its result has library_skill_id): the start of the
    // answer when the row cannot be told the new skill's id; the database's text follows. Empty
    // for every other run.
    std::string_view skill_backfill_failure{};
    // Set for a run whose work makes a durable commit of its own (its places noted) before it
    // moves any folder: that commit carries the row with it, so opening the row needs no sync.
    bool work_commits_before_moving = false;
};

// A result that names the library skill its run created.
template <class T>
concept NamesCreatedSkill = requires(const T& value) {
    std::string_view(value.library_skill_id);
};

inline std::string journal_error_text(const db::DatabaseError& error, JournalErrorText form) {
    return form == JournalErrorText::Message ? error.message : error.to_string();
}

// Opens the row alone, for a run that closes it in its own way; the row's id.
inline std::expected<std::string, std::string> open_journal_row(db::Connection& c, const db::NewLibraryOperation& row,
                                                                JournalErrorText form = JournalErrorText::Full) {
    auto id = db::begin_library_operation(c, row);
    if (!id) return std::unexpected(journal_error_text(id.error(), form));
    return std::move(*id);
}

// Opens the row, runs `work(journal_id)` (a std::expected<T, std::string>) and closes the row with
// its outcome (finish_library_operation's texts when the close fails). The work is never started
// when the row cannot be opened.
template <class Work>
requires std::invocable<Work&, const std::string&>
auto run_journalled(db::Connection& c, const JournalledOperation& operation, Work&& work)
    -> std::invoke_result_t<Work&, const std::string&> {
    using Outcome = std::invoke_result_t<Work&, const std::string&>;
    using Value = typename Outcome::value_type;
    std::expected<std::string, std::string> journal_id;
    if (operation.work_commits_before_moving) {
        db::CommitsWithoutSync unsynced(c);
        journal_id = open_journal_row(c, operation.row, operation.error_text);
    } else {
        journal_id = open_journal_row(c, operation.row, operation.error_text);
    }
    if (!journal_id) return std::unexpected(std::move(journal_id.error()));
    Outcome outcome = work(std::as_const(*journal_id));
    // The work's own commits made its outcome durable; a closing write lost to a power cut leaves
    // the row open, and the next start settles an open row whose work is whole as it is.
    db::CommitsWithoutSync unsynced_close(c);
    auto finished = db::finish_library_operation<Value>(c, *journal_id, std::move(outcome), operation.finishing_phase);
    if constexpr (!std::is_void_v<Value>) {
        if constexpr (NamesCreatedSkill<Value>) {
            if (finished && !operation.skill_backfill_failure.empty())
                if (auto owned = db::set_library_operation_skill(c, *journal_id, finished->library_skill_id); !owned)
                    return std::unexpected(fmt::format("{}{}", operation.skill_backfill_failure,
                                                       journal_error_text(owned.error(), operation.error_text)));
        }
    }
    return finished;
}

}  // namespace orvane_lib::library
