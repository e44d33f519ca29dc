// Bodies of the commands that live in this module: the main window, the account file and the fixed
// answers (links and recordings: app/links.hpp).
#pragma once

#include <optional>
#include <string>

#include "shell/api.hpp"

namespace app {

shell::Answer app_icon(std::string bundle_id);
shell::Answer show_main(const shell::ShellHandlePtr& app);
shell::Answer account_load(const shell::ShellHandlePtr& app);
shell::Answer account_save(const shell::ShellHandlePtr& app, std::optional<std::string> json);
shell::Answer launch_at_login();
shell::Answer set_launch_at_login(bool on);
shell::Answer account_claim_scheme();
shell::Answer permissions_request_microphone();
shell::Answer permissions_request_accessibility();

}  // namespace app
