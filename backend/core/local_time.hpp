#pragma once
// The user's time zone, named by the client's hello, for the statistics' local days.
#include <functional>
#include <string>

#include "core/stats.hpp"

namespace backend {

// True for a name of the system's time-zone database (letters, digits, "_", "+", "-", "/", no
// "..").
bool knownTimeZone(const std::string& name);
// Runs `work` with an offset function for the zone (UTC for an unknown one). The C library keeps
// one current zone per process, so calls are serialised.
void withTimeZone(const std::string& name, const std::function<void(const OffsetAt&)>& work);

}  // namespace backend
