// The launcher of a Windows build: ShellExecuteW starts the installer, then the process ends.
#include <shellapi.h>
#include <windows.h>

#include <cstdio>

#include "update/install.hpp"

namespace update {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first only measures, the second fills the string. The
// length is passed explicitly, so no terminator is counted in n. Empty text returns early because
// MultiByteToWideChar treats a length of zero as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

class Win32Launcher final : public InstallLauncher {
 public:
  long shell_execute(const std::string& program, const std::string& parameters) override {
    std::wstring file = wide(program), params = wide(parameters);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW);
    // ShellExecuteW reports success as a number above 32 and failure as a small code, such as 2
    // for a file not found. The HINSTANCE is no real handle, so it goes through INT_PTR, which is
    // pointer-sized, before narrowing to long.
    return static_cast<long>(reinterpret_cast<INT_PTR>(result));
  }
  std::string os_message(int code) override {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string out;
    // An unknown code gives n == 0, and the caller then gets an empty string.
    if (n && buffer) {
      int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr,
                                    nullptr);
      out.resize(static_cast<std::size_t>(len));
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), out.data(), len, nullptr,
                          nullptr);
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    }
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so it must be released
    // with LocalFree.
    if (buffer) LocalFree(buffer);
    return out;
  }
  int replace_process(const std::filesystem::path&, const std::vector<std::string>&) override {
    return ERROR_NOT_SUPPORTED;  // the installer restarts the program on Windows
  }
  void exit_now(int code) override {
    // Buffered C output is written out first, since ExitProcess does not return here and no
    // destructors of live stack objects run.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
  }
};

}  // namespace

std::shared_ptr<InstallLauncher> make_system_launcher() {
  return std::make_shared<Win32Launcher>();
}

}  // namespace update
