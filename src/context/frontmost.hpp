// The application that owns the focused window: its process id and its executable's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api.hpp"

namespace context {

struct FrontmostApp {
  std::optional<std::string> name;       // executable file stem
  std::optional<std::string> bundle_id;  // executable file name
  std::uint32_t pid = 0;
  bool operator==(const FrontmostApp&) const = default;
};

struct ExecutableNames {
  std::optional<std::string> name;
  std::optional<std::string> bundle_id;
  bool operator==(const ExecutableNames&) const = default;
};

// The file name of `path` and its stem (up to the last dot, unless the name has no dot or its only
// dot leads it), each with invalid UTF-8 replaced by U+FFFD; none when the path names no file.
ExecutableNames executable_names(std::string_view path);

std::string utf8_lossy(std::string_view bytes);

// The focused window's process id: none when no window has the focus, 0 when the window is there
// but its process cannot be told.
// WM_CLASS of a window: its instance and class names.
struct WindowClass {
  std::string instance, class_name;
  bool operator==(const WindowClass&) const = default;
};

class FocusSource {
 public:
  virtual ~FocusSource() = default;
  virtual std::optional<std::uint32_t> focused_window_pid() = 0;
  // The focused application window's class; none when no window has the focus or it has none.
  virtual std::optional<WindowClass> focused_window_class() { return std::nullopt; }
};

// The path of a process's executable, or none when it cannot be read.
class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  virtual std::optional<std::string> executable_path(std::uint32_t pid) = 0;
};

std::optional<FrontmostApp> frontmost_app(FocusSource& focus, ProcessSource& processes);

// {"name", "bundleId", "pid"}, or null.
shell::OrderedJson serialize_frontmost_app(const std::optional<FrontmostApp>& app);

// /proc/<pid>/exe.
class ProcExecutables final : public ProcessSource {
 public:
  std::optional<std::string> executable_path(std::uint32_t pid) override;
};

// Where the frontmost application is found.
struct Frontmost {
  FocusSource& focus;
  ProcessSource& processes;
};

}  // namespace context
