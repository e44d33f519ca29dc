// quillo-backend: the local development backend and sign-in service.
//
//   quillo-backend [--port N] [--host 127.0.0.1] [--data FOLDER] [--client-key KEY] [--control]
//                  [--recognizer pocketsphinx|silent] [--model FOLDER] [--email E] [--name N]
//                  [--words FILE] [--exit-with-stdin]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/speech.hpp"
#include "core/sphinx.hpp"
#include "server/server.hpp"

namespace {

// An empty XDG_DATA_HOME counts as unset. Without HOME as well, the folder is relative:
// "./.local/share/quillo-backend" under the working directory.
std::string defaultDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    return std::string(data) + "/quillo-backend";
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/quillo-backend";
}

// Follows /proc/self/exe, so the path depends on where the binary lies and not on the working
// directory. When the link cannot be read, the bare name comes back, which is relative to the
// working directory.
std::string besideProgram(const char* name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? name : (self.parent_path() / name).string();
}

// An empty problem means help was asked for: the text goes to stdout and the exit code is 0.
// Otherwise the problem and the text go to stderr and the code is 2.
int usage(const std::string& problem) {
  constexpr const char* kUsage =
      "usage: quillo-backend [--port N] [--host ADDRESS] [--data FOLDER] [--client-key KEY]\n"
      "       [--control] [--recognizer pocketsphinx|silent] [--model FOLDER]\n"
      "       [--email ADDRESS] [--name NAME] [--words FILE] [--exit-with-stdin]\n"
      "  --words: the coaching engine's word table (default: words.bin beside this program;\n"
      "           without it nothing is suggested and no vocabulary estimate is made)\n";
  if (problem.empty()) {
    std::fputs(kUsage, stdout);
    std::printf(
        "Limits: %zu open dictations per account (a start past them is refused), %zu connections\n"
        "per peer, %zu MiB of answers waiting for one WebSocket client, %zu speech requests at "
        "once.\n",
        backend::kMaxOpenDictations, backend::kMaxConnectionsPerPeer,
        backend::kMaxQueuedBytes >> 20, backend::kMaxBlockingRequests);
    return 0;
  }
  std::fprintf(stderr, "quillo-backend: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The keys double as the list of options that take a value: the loop below accepts "--x VALUE"
  // only when x is a key here, so a new option needs a default in this map.
  std::map<std::string, std::string> values = {
      {"host", "127.0.0.1"},
      {"port", QUILLO_BACKEND_DEFAULT_PORT},
      {"data", defaultDataFolder()},
      {"client-key", QUILLO_AUTH_CLIENT_KEY},
      {"recognizer", "pocketsphinx"},
      {"model", "/usr/share/pocketsphinx/model/en-us"},
      {"email", "developer@localhost"},
      {"name", "Local Developer"},
      {"words", besideProgram("words.bin")},
  };
  bool control = false, exitWithStdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      return usage("");
    } else if (arg == "--control") {
      control = true;
    } else if (arg == "--exit-with-stdin") {
      exitWithStdin = true;
    } else if (arg.starts_with("--") && values.count(arg.substr(2)) && i + 1 < argc) {
      // Takes the next argument whatever it looks like, and a repeated option keeps its last
      // value. An option that ends the line has no value and falls through to the error below.
      values[arg.substr(2)] = argv[++i];
    } else {
      return usage("unknown argument " + arg);
    }
  }
  char* end = nullptr;
  const long port = std::strtol(values["port"].c_str(), &end, 10);
  // "80x" stops at the x and is refused, as is 65536. Port 0 passes: the system then picks a free
  // port, which serve() prints.
  if (*end != '\0' || port < 0 || port > 65535) return usage("bad port " + values["port"]);

  const std::string folder = values["data"];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return usage("cannot create " + folder + ": " + ec.message());
  chmod(folder.c_str(), 0700);  // tokens and recordings are the user's alone
  auto store = backend::Store::open(folder + "/backend.sqlite3");
  if (!store) {
    std::fprintf(stderr, "quillo-backend: %s\n", store.error().c_str());
    return 1;
  }

  // Only chosen here; serve() hands it to the backend once the socket listens. A model that fails
  // to load is therefore reported through the Result and not by an exit code.
  backend::RecognizerLoader loadRecognizer;
  if (values["recognizer"] == "silent") {
    loadRecognizer = [](const auto&) -> backend::Result<std::shared_ptr<backend::Recognizer>> {
      return std::shared_ptr<backend::Recognizer>(std::make_shared<backend::SilentRecognizer>());
    };
  } else if (values["recognizer"] == "pocketsphinx") {
    // Loads while the backend already answers: the clients see the speech engine wake.
    loadRecognizer = [model = values["model"]](const std::function<void(double)>& progress)
        -> backend::Result<std::shared_ptr<backend::Recognizer>> {
      auto sphinx = backend::SphinxRecognizer::load(model, progress);
      if (!sphinx) return backend::fail(sphinx.error());
      return std::shared_ptr<backend::Recognizer>(*sphinx);
    };
  } else {
    return usage("unknown recognizer " + values["recognizer"]);
  }

  backend::BackendOptions options;
  options.auth = {values["client-key"], values["email"], values["name"]};
  options.control = control;
  options.dataFolder = std::filesystem::absolute(folder).string();
  options.speak = backend::speak;
  // A word table that does not load is no reason to stop: options.words keeps its default and the
  // backend runs on.
  if (auto words = backend::WordTable::load(values["words"])) {
    options.words = *words;
  } else {
    std::fprintf(stderr, "quillo-backend: %s; coaching is off\n", words.error().c_str());
  }
  backend::ServeOptions serve;
  serve.host = values["host"];
  serve.port = static_cast<unsigned short>(port);
  serve.exitWithStdin = exitWithStdin;
  // The store stays owned here and is lent by reference; it outlives the backend, which serve()
  // creates and destroys within this call.
  return backend::serve(serve, **store, std::move(loadRecognizer), std::move(options));
}
