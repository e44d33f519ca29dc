/*
 * Answers four commands with the same fixed failure reply. None of them looks at its arguments, so
 * nothing is opened, revealed, loaded or saved on these calls.
 */
#include "lib/commands.hpp"

namespace lib {

shell::Answer open_url(std::string) {
  return shell::Answer::fail("not available in this build yet");
}
shell::Answer reveal_recording(const shell::Bytes*, const std::string*) {
  return shell::Answer::fail("not available in this build yet");
}
shell::Answer account_load(const shell::ShellHandlePtr&) {
  return shell::Answer::fail("not available in this build yet");
}
shell::Answer account_save(const shell::ShellHandlePtr&, std::optional<std::string>) {
  return shell::Answer::fail("not available in this build yet");
}

}  // namespace lib
