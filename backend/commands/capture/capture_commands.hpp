// Quick capture commands.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::capture {

CommandResult capture_shortcut_status(CommandCall&);
CommandResult link_shortcut_status(CommandCall&);
CommandResult ocr_extract_text(CommandCall&);
CommandResult quick_import_close(CommandCall&);
CommandResult quick_import_delivery_ack(CommandCall&);
CommandResult quick_import_ready(CommandCall&);
CommandResult quick_import_relayout(CommandCall&);
CommandResult quick_link_expand(CommandCall&);
CommandResult set_capture_shortcut(CommandCall&);
CommandResult set_link_shortcut(CommandCall&);
CommandResult take_feature_usage_trigger(CommandCall&);

}  // namespace orvane_lib::commands::capture
