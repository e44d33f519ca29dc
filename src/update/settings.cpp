/*
 * Reads the updater's settings from JSON, builds such a section from the manifest's settings, and
 * decodes the package-kind marker held in the executable. read_updater_settings finds its keys
 * through member, checks their types with small readers and returns at the first failure, so a
 * caller gets either complete settings or one message. The marker takes a path of its own:
 * read_package_kind_marker copies the bytes out of memory, and package_kind_from_marker turns such
 * a text into a kind name.
 */
#include "update/settings.hpp"

#include <tuple>

#include "update/error.hpp"
#include "update/url.hpp"

namespace update {

// 24-character prefix and a three-letter code; this Linux build's packages are the program itself
// or a ZIP holding it, a kind the marker table does not name, so the code is one it does not know.
extern "C" {
// A const object at namespace scope has internal linkage unless it is first declared extern; this
// line gives the symbol a visible name. The size is 24 prefix characters, 3 code letters and the
// closing NUL.
extern const volatile char quillo_package_kind_marker[28];
// volatile makes the program load the bytes at run time. Without it the compiler could fold the
// text into its users, and a marker rewritten in the finished file would go unseen.
__attribute__((used)) const volatile char quillo_package_kind_marker[28] =
    "QUILLO_PACKAGE_KIND_IS::BIN";
}

namespace {

using Json = nlohmann::json;

std::string invalid_type(const Json& v, std::string_view expected) {
  return invalid_json_type(v, expected, JsonNumbers::integer_or_float);
}

// The member under its camelCase name or its kebab-case alias, or null when neither is there; the
// later one in the text wins, and nlohmann keeps objects sorted, so a present camelCase key and
// its alias are a duplicate field.
common::Result<const Json*> member(const Json& object, const char* camel,
                                   const char* kebab = nullptr) {
  auto a = object.find(camel);
  auto b = kebab ? object.find(kebab) : object.end();
  if (a != object.end() && b != object.end())
    return common::fail(std::string("duplicate field `") + camel + "`");
  // The pointer refers into the caller's object and is valid only as long as that is. A key
  // holding JSON null counts as present, so callers must tell a null pointer from a null value.
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  return nullptr;
}

// A flag that is false when absent.
common::Result<bool> read_flag(const Json& object, const char* camel, const char* kebab) {
  auto v = member(object, camel, kebab);
  if (!v) return common::fail(v.take_error());
  if (!*v) return false;
  // An explicit null ends here as a type error; only a missing key means false.
  if (!(*v)->is_boolean()) return common::fail(invalid_type(**v, "a boolean"));
  return (*v)->get<bool>();
}

common::Result<std::vector<std::string>> read_text_list(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : v) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

common::Result<InstallMode> read_install_mode(const Json& mode) {
  if (!mode.is_string()) return invalid_type(mode, "variant identifier");
  const std::string m = mode.get<std::string>();
  if (m == "basicUi") return InstallMode::basic_ui;
  if (m == "quiet") return InstallMode::quiet;
  if (m == "passive") return InstallMode::passive;
  return "unknown variant `" + m + "`, expected one of `basicUi`, `quiet`, `passive`";
}

}  // namespace

common::Result<UpdaterSettings> read_updater_settings(const Json& section) {
  if (!section.is_object()) return invalid_type(section, "struct UpdaterSettings");
  UpdaterSettings s;

  // Each row points at the field of s it fills, so a new flag needs just a row here and its field.
  const std::tuple<const char*, const char*, bool*> flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &s.dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &s.dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &s.dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", "require-signed-version", &s.require_signed_version},
      {"allowDowngrades", "allow-downgrades", &s.allow_downgrades},
  };
  // The flags must be read before the endpoints, whose scheme check depends on
  // dangerous_insecure_transport_protocol.
  for (const auto& [camel, kebab, out] : flags) {
    auto flag = read_flag(section, camel, kebab);
    if (!flag) return flag.take_error();
    *out = *flag;
  }

  auto endpoints = member(section, "endpoints");
  if (!endpoints) return endpoints.take_error();
  if (*endpoints) {
    auto texts = read_text_list(**endpoints);
    if (!texts) return texts.take_error();
    for (const std::string& text : *texts) {
      // Parsed only to validate: the settings keep the text as configured, not the normalised
      // form. The scheme comes back in lower case, so "HTTPS" passes the comparison below.
      auto url = parse_absolute_url(text);
      if (!url) return url.take_error();
      if (url->scheme != "https" && !s.dangerous_insecure_transport_protocol)
        return updater_error_text(UpdateError::insecure_endpoint());
    }
    // Stored only once every entry has passed. Without the key the list stays empty, which is no
    // error.
    s.endpoints = std::move(*texts);
  }

  auto pubkey = member(section, "pubkey");
  if (!pubkey) return pubkey.take_error();
  if (!*pubkey) return std::string("missing field `pubkey`");
  if (!(*pubkey)->is_string()) return invalid_type(**pubkey, "a string");
  s.pubkey = (*pubkey)->get<std::string>();

  auto windows = member(section, "windows");
  if (!windows) return windows.take_error();
  // Unlike the other keys, "windows" may be null and then counts as absent, leaving no installer
  // arguments and the passive install mode.
  if (*windows && !(*windows)->is_null()) {
    if (!(*windows)->is_object()) return invalid_type(**windows, "struct WindowsConfig");
    auto args = member(**windows, "installerArgs", "installer-args");
    if (!args) return args.take_error();
    if (*args) {
      auto texts = read_text_list(**args);
      if (!texts) return texts.take_error();
      s.installer_args = std::move(*texts);
    }
    auto mode = member(**windows, "installMode", "install-mode");
    if (!mode) return mode.take_error();
    if (*mode) {
      auto read = read_install_mode(**mode);
      if (!read) return read.take_error();
      s.install_mode = *read;
    }
  }
  return s;
}

Json updater_section(const manifest::UpdaterSettings& settings) {
  Json section = Json::object();
  section["endpoints"] = settings.endpoints;
  section["pubkey"] = settings.pubkey;
  // Written only when set, as read_updater_settings takes a missing flag for false. The settings
  // not written here likewise read back as their defaults.
  if (settings.dangerous_insecure_transport_protocol)
    section["dangerousInsecureTransportProtocol"] = true;
  return section;
}

std::string package_kind_from_marker(std::string_view marker) {
  // The length must match exactly, 24 + 3 = 27 characters, so a cut or extended marker is
  // "unknown" whatever its code. The code letters are case-sensitive: "DEB" gives "deb", "deb"
  // gives "unknown".
  if (marker.size() != kPackageKindMarkerPrefix.size() + 3 ||
      marker.substr(0, kPackageKindMarkerPrefix.size()) != kPackageKindMarkerPrefix)
    return "unknown";
  std::string_view code = marker.substr(kPackageKindMarkerPrefix.size());
  if (code == "DEB") return "deb";
  if (code == "RPM") return "rpm";
  if (code == "APP") return "appimage";
  if (code == "MSI") return "msi";
  if (code == "NSS") return "nsis";
  return "unknown";
}

std::string read_package_kind_marker() {
  std::string text;
  // Copied byte by byte because a volatile array cannot be handed to std::string as plain
  // characters. The size bound ends the loop even if the closing NUL has been overwritten.
  for (std::size_t i = 0; i < sizeof quillo_package_kind_marker; ++i) {
    char c = quillo_package_kind_marker[i];
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace update
