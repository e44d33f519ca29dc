#include "update/settings.hpp"

#include "update/error.hpp"
#include "update/url.hpp"

namespace update {

// 24-character prefix and a three-letter code; this Linux build's packages are the program itself
// or a ZIP holding it, a kind the marker table does not name, so the code is one it does not know.
extern "C" {
extern const volatile char quillo_package_kind_marker[28];
__attribute__((used)) const volatile char quillo_package_kind_marker[28] =
    "QUILLO_PACKAGE_KIND_IS::BIN";
}

namespace {

using Json = nlohmann::json;

std::string invalid_type(const Json& v, std::string_view expected) {
  return invalid_json_type(v, expected, JsonNumbers::integer_or_float);
}

// The member under its camelCase name or its kebab-case alias; the later one in the text wins, and
// nlohmann keeps objects sorted, so a present camelCase key and its alias are a duplicate field.
const Json* member(const Json& object, const char* camel, const char* kebab, std::string& error) {
  auto a = object.find(camel);
  auto b = kebab ? object.find(kebab) : object.end();
  if (a != object.end() && b != object.end()) {
    error = std::string("duplicate field `") + camel + "`";
    return nullptr;
  }
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  return nullptr;
}

bool read_flag(const Json& object, const char* camel, const char* kebab, bool& out,
               std::string& error) {
  const Json* v = member(object, camel, kebab, error);
  if (!error.empty()) return false;
  if (!v) return true;
  if (!v->is_boolean()) {
    error = invalid_type(*v, "a boolean");
    return false;
  }
  out = v->get<bool>();
  return true;
}

bool read_text_list(const Json& v, std::vector<std::string>& out, std::string& error) {
  if (!v.is_array()) {
    error = invalid_type(v, "a sequence");
    return false;
  }
  for (const Json& item : v) {
    if (!item.is_string()) {
      error = invalid_type(item, "a string");
      return false;
    }
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

std::variant<UpdaterSettings, std::string> read_updater_settings(const Json& section) {
  if (!section.is_object()) return invalid_type(section, "struct UpdaterSettings");
  UpdaterSettings s;
  std::string error;

  if (!read_flag(section, "dangerousInsecureTransportProtocol",
                 "dangerous-insecure-transport-protocol", s.dangerous_insecure_transport_protocol,
                 error) ||
      !read_flag(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                 s.dangerous_accept_invalid_certs, error) ||
      !read_flag(section, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                 s.dangerous_accept_invalid_hostnames, error) ||
      !read_flag(section, "requireSignedVersion", "require-signed-version",
                 s.require_signed_version, error) ||
      !read_flag(section, "allowDowngrades", "allow-downgrades", s.allow_downgrades, error))
    return error;

  if (const Json* endpoints = member(section, "endpoints", nullptr, error)) {
    std::vector<std::string> texts;
    if (!read_text_list(*endpoints, texts, error)) return error;
    for (const std::string& text : texts) {
      auto url = parse_absolute_url(text);
      if (auto* why = std::get_if<std::string>(&url)) return *why;
      if (std::get<Url>(url).scheme != "https" && !s.dangerous_insecure_transport_protocol)
        return updater_error_text(UpdateError::insecure_endpoint());
    }
    s.endpoints = std::move(texts);
  }

  const Json* pubkey = member(section, "pubkey", nullptr, error);
  if (!pubkey) return std::string("missing field `pubkey`");
  if (!pubkey->is_string()) return invalid_type(*pubkey, "a string");
  s.pubkey = pubkey->get<std::string>();

  const Json* windows = member(section, "windows", nullptr, error);
  if (windows && !windows->is_null()) {
    if (!windows->is_object()) return invalid_type(*windows, "struct WindowsConfig");
    if (const Json* args = member(*windows, "installerArgs", "installer-args", error)) {
      if (!read_text_list(*args, s.installer_args, error)) return error;
    }
    if (!error.empty()) return error;
    if (const Json* mode = member(*windows, "installMode", "install-mode", error)) {
      if (!mode->is_string()) return invalid_type(*mode, "variant identifier");
      const std::string m = mode->get<std::string>();
      if (m == "basicUi")
        s.install_mode = InstallMode::basic_ui;
      else if (m == "quiet")
        s.install_mode = InstallMode::quiet;
      else if (m == "passive")
        s.install_mode = InstallMode::passive;
      else
        return "unknown variant `" + m + "`, expected one of `basicUi`, `quiet`, `passive`";
    }
    if (!error.empty()) return error;
  }
  return s;
}

Json updater_section(const manifest::UpdaterSettings& settings) {
  Json section = Json::object();
  section["endpoints"] = settings.endpoints;
  section["pubkey"] = settings.pubkey;
  if (settings.dangerous_insecure_transport_protocol)
    section["dangerousInsecureTransportProtocol"] = true;
  return section;
}

std::string package_kind_from_marker(std::string_view marker) {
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
  for (std::size_t i = 0; i < sizeof quillo_package_kind_marker; ++i) {
    char c = quillo_package_kind_marker[i];
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace update
