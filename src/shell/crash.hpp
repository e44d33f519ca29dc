// The crash-report client: bound first at start-up, it sends messages about failures in background
// work to the crash-report service named by the build's address (DSN). An empty address disables
// it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace shell {

// A DSN: https://<public key: 32 hex digits>@<host>/<numeric project id>
struct CrashDsn {
  std::string public_key;
  std::string host;  // with its port, if the address names one
  std::string project_id;
};

// The DSN, or none for an empty text (the client is then disabled); anything else that is not a
// DSN answers the reason it is not.
common::Result<std::optional<CrashDsn>> parse_crash_dsn(std::string_view text);

// Binds the client for the life of the process; fails when the DSN is not one.
common::Outcome init_crash_reporter(std::string_view dsn, std::string release);

enum class CrashLevel { info, warning, error };

// Sends one message in the background; does nothing while the client is disabled.
void report_message(CrashLevel level, std::string text);

// Where messages go, for a bound client: https://<host>/api/<project>/messages
std::string crash_endpoint(const CrashDsn& dsn);

}  // namespace shell
