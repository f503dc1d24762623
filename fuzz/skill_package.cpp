// Skill packages from the internet: whatever bytes arrive, unpacking creates nothing outside its
// staging folder, never creates a link, never writes more than the size cap, and either answers a
// root inside the staging folder or one of its refusal texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "backend/skill_import/unpack.hpp"
#include "fuzz/check.hpp"
#include "fuzz/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace si = orvane_lib::skill_import;
using fuzz::check;

// Each run unpacks the fuzzer's bytes into the fixed subfolder "stage" of a private temporary
// folder, checks the returned answer, then inspects what is really on disk. The initializer has to
// come first: it creates the folder kept in g_box for the whole process, registers its removal at
// exit and hands it to fence_writes. Runs share that folder, so the subfolder is removed both
// before and after unpacking.
fs::path g_box;

bool known_refusal(const std::string& text) {
    static const std::set<std::string_view> fixed{si::kBadPackageText, si::kBadEntryPathText, si::kTooManyFilesText,
                                                  si::kTooLargeText};
    return fixed.contains(text) || text.starts_with("无法创建导入暂存目录: ") ||
           text.starts_with("无法创建暂存子目录: ") || text.starts_with("无法写入暂存文件: ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "quillmere-fuzz-package-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    g_box = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_box, ignored);
    });
    fuzz::fence_writes({g_box});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path staging = g_box / "stage";
    std::error_code ec;
    fs::remove_all(staging, ec);

    const auto root = si::unpack_skill_package({data, size}, staging);
    if (root) {
        // The comparison works on path text alone: a root of stage/a gives "a" and passes, while a
        // sibling of stage gives "../other" and fails.
        const auto relative = root->lexically_relative(staging).generic_string();
        check(*root == staging || (!relative.empty() && !relative.starts_with("..")), "the root lies outside staging",
              input);
    } else {
        check(known_refusal(root.error()), "an unknown refusal text", input);
    }
    // Staging is the one entry allowed in the box, so a file unpacked one level too high shows up
    // here.
    for (const auto& entry : fs::directory_iterator(g_box))
        check(entry.path() == staging, "something outside staging", input);
    std::uintmax_t total = 0;
    if (fs::exists(staging)) {
        for (auto it = fs::recursive_directory_iterator(staging); it != fs::recursive_directory_iterator(); ++it) {
            // This looks at the entry itself and comes before the size is added, because
            // is_regular_file would follow a link to its target.
            check(!it->is_symlink(), "a link was created", input);
            if (it->is_regular_file()) total += it->file_size();
        }
    }
    check(total <= si::kMaxUnpackedBytes, "more than the size cap was written", input);
    fs::remove_all(staging, ec);
    return 0;
}
