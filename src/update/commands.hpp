// Bodies of the update commands and the start of the hourly update thread.
#pragma once

#include "common/result.hpp"
#include "shell/api.hpp"
#include "update/job.hpp"

namespace update {

shell::Answer update_state(const ContextPtr& updater, const shell::ShellHandlePtr& app);
shell::Answer update_install(const ContextPtr& updater, const shell::ShellHandlePtr& app);

// Called once by the set-up hook; starts the hourly check when this installation can be updated.
// A thread that cannot be started ends start-up.
common::Outcome start_update_thread(const ContextPtr& updater, const shell::ShellHandlePtr& app);

}  // namespace update
