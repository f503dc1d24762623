// The start-up close of journal rows that a run left open because the process stopped in the
// middle of it (a crash, a kill, a power cut). Runs before the other start-up clean-ups, so that a
// library folder parked by the run goes back to its place before a clean-up could take its
// absence for a deletion by the user.
//
// A row whose change reached its commit is closed "completed". Any other is closed "failed" with
// kInterruptedText as its last error (followed by what was repaired, "，已恢复原目录" and the
// like), after the run's folders are put back where the journal says they came from: the first
// folder of an ingest goes back to its agent place (or, when the original is still there, the
// library copy goes); the library folder of a cloud update or of a pulled project copy gets its
// snapshot back (what replaced it is still in the cloud or in the project); the folder of a new
// cloud install that no row records goes; content parked by a replacement or removal the user asked
// for (a project copy taking the library's side, a space folder overwritten or an orphan retired by
// an upload landing, a place staged by a removal) goes when its rows committed and goes back
// otherwise; a library folder moved into a space goes back to its old place until its row follows,
// and a copy into another space goes until a row records it. A repair is written to the audit
// trail. Only the folders a row names are touched: a space folder no row records stays for the
// claims reconcile, whatever it holds.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view kInterruptedText = "操作被中断：应用在完成前退出";

struct InterruptedClose {
    std::size_t completed = 0;
    std::size_t failed = 0;
    std::size_t repaired = 0;
};

// Only a database error stops it; a folder that cannot be put back stays where it is and the log
// says where.
std::expected<InterruptedClose, std::string> close_interrupted_operations(
    db::Connection& c, const std::filesystem::path& library_root,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The entries a stopped run parked beside a deployment place (`.orvane-deploy-replaced-`,
// `.orvane-switch-`, `.orvane-ingest-`, `.orvane-uninstall-` followed by a UUID, "-" and the
// place's name) and the copy
// stages it was filling (`.orvane-copy-` and a UUID), in the agents' skill folders and the folders
// of every recorded deployment. A stage goes when a library folder holds all of it, and stays otherwise. A parked entry
// whose run committed (the place has its row, in the mode now standing there) was due for deletion and goes (a removal
// commits by deleting the row); any other goes back to its place, after what the run built there (a link, or a copy of
// the library content) is cleared. The backup of a swap goes back to the one empty recorded place beside it when the
// swap had not happened, and goes when it is a link or holds exactly what a recorded place beside it had deployed (a
// copy nobody edited, which the overwrite replaced). A folder a link resolution set aside goes back in
// place of the link only when the journal says that resolution was interrupted (a kept-both folder stays); one renamed
// as discarded, after the choice was recorded, goes; the link a repair parked goes. What a rehome parked goes when the
// place holds what its row's skill holds, and goes back otherwise; a link or library copy it built and never moved into
// place goes. A link a relocation made and never renamed over its place goes. An entry a removal parked goes back only
// to an empty place: whatever stands there now, a link included, stays. Anything else stays, and the log says where.
// The number of entries settled; only a database error stops it.
std::expected<std::size_t, std::string> settle_parked_entries(
    db::Connection& c, const std::filesystem::path& library_root, const std::vector<records::AgentInstance>& agents,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Removes the copy stages (`.orvane-copy-` and a UUID) in `folder` whose every file `library_folder`
// holds: what a copy into that folder left when the process stopped before placing it. Answers the
// number removed.
std::size_t remove_stale_copy_stages(const std::filesystem::path& folder, const std::filesystem::path& library_folder,
                                     const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
