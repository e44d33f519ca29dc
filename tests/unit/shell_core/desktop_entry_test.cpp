// The desktop entry of the scheme handler, by the Desktop Entry rules.
#include "shell/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, FileNameCarriesTheSuffixOnce) {
  EXPECT_EQ(shell::desktop_file_name("ai.nestwick.quillo.desktop"), "ai.nestwick.quillo.desktop");
  EXPECT_EQ(shell::desktop_file_name("org.example.app"), "org.example.app.desktop");
}

TEST(DesktopEntry, ExecArgumentIsQuotedOnlyWhenItMustBe) {
  const std::pair<std::string, std::string> rows[] = {
      {"/work/build/quillo", "/work/build/quillo"},
      {"/opt/quillo-82.0/quillo_bin", "/opt/quillo-82.0/quillo_bin"},
      {"/opt/Quillo App/quillo", R"("/opt/Quillo App/quillo")"},
      {"/opt/it's/quillo", R"("/opt/it's/quillo")"},
      // Inside quotes ", `, $ and \ take a backslash; then every backslash of the value is doubled.
      {R"(/opt/a"b/quillo)", R"("/opt/a\\"b/quillo")"},
      {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
      {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
      {"/opt/100%/quillo", "/opt/100%%/quillo"},
      {"/opt/a\nb", R"("/opt/a\nb")"},
      {"", R"("")"},
  };
  for (const auto& [path, written] : rows) EXPECT_EQ(shell::desktop_exec_argument(path), written);
}

TEST(DesktopEntry, WholeFile) {
  EXPECT_EQ(shell::desktop_entry_text("Quillo", "/work/build/quillo", {"quillo"}),
            "[Desktop Entry]\nType=Application\nName=Quillo\nExec=/work/build/quillo %u\n"
            "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/quillo;\n");
}

}  // namespace
