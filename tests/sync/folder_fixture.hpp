// The temporary folder of tests/platform/fs_fixture.hpp with the folder floor's staged contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/sync/folder_ops.hpp"
#include "tests/platform/fs_fixture.hpp"

namespace folders_test {

class FolderTest : public FsTest {
protected:
    static orvane_lib::sync::StagedFileContent content(std::string path, std::string_view bytes,
                                                       std::optional<std::uint32_t> mode = std::nullopt) {
        return {std::move(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), mode};
    }
};

}  // namespace folders_test
