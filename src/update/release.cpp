/*
 * Asks the configured endpoints in turn for a release document and turns the first usable one into
 * an update, a "no update" or an error. Each endpoint URL has its placeholders filled in, and the
 * reply is checked for status and nesting depth, parsed as JSON and read into a manifest. Some
 * failures move on to the next endpoint and are remembered, while others end the check at once.
 * The manifest's version is then weighed against the running one before a platform entry is
 * chosen. The result carries copies of the client's settings, so that later steps need no access
 * to the client.
 */
#include "update/release.hpp"

#include "common/bounded_json.hpp"
#include "common/percent.hpp"
#include "update/error.hpp"
#include "update/url.hpp"

namespace update {
namespace {

using Json = nlohmann::json;

std::string invalid_type(const Json& v, std::string_view expected) {
  return invalid_json_type(v, expected, JsonNumbers::one_kind);
}

// A member as the reader sees it: absent, or present (possibly null).
struct Field {
  // Borrowed from the JSON document, so a Field must not outlive it or be used after the document
  // is moved.
  const Json* value = nullptr;
  bool present() const { return value && !value->is_null(); }
};

common::Result<std::optional<std::string>> read_optional_text(Field f) {
  if (!f.present()) return std::optional<std::string>();
  // common::fail marks the string as an error; the success type here can itself be built from a
  // string.
  if (!f.value->is_string()) return common::fail(invalid_type(*f.value, "a string"));
  return std::optional<std::string>(f.value->get<std::string>());
}

common::Result<std::optional<std::string>> read_optional_url(Field f) {
  if (!f.present()) return std::optional<std::string>();
  if (!f.value->is_string())
    return common::fail(invalid_type(*f.value, "a string representing an URL"));
  auto url = parse_absolute_url(f.value->get_ref<const std::string&>());
  if (!url) return common::fail(url.take_error());
  // Hands back the parsed URL's text rather than the feed's spelling.
  return std::optional<std::string>(url->text);
}

// Takes an entry either as an object or as a two-element array of url and signature, in that
// order. Both are required strings, and an object's other members are ignored.
common::Result<PlatformEntry> read_platform_entry(const Json& v) {
  Field url, signature;
  if (v.is_object()) {
    if (auto it = v.find("url"); it != v.end()) url.value = &*it;
    if (auto it = v.find("signature"); it != v.end()) signature.value = &*it;
    if (!url.value) return std::string("missing field `url`");
    if (!signature.value) return std::string("missing field `signature`");
  } else if (v.is_array()) {
    if (v.size() != 2) {
      return "invalid length " + std::to_string(v.size()) +
             ", expected struct ReleaseManifestPlatform with 2 elements";
    }
    url.value = &v[0];
    signature.value = &v[1];
  } else {
    return invalid_type(v, "struct ReleaseManifestPlatform");
  }
  // Rules out null before read_optional_url, which would return an empty optional for it; the
  // double dereference below relies on a value being there.
  if (!url.value->is_string()) return invalid_type(*url.value, "a string representing an URL");
  auto u = read_optional_url(url);
  if (!u) return u.take_error();
  if (!signature.value->is_string()) return invalid_type(*signature.value, "a string");
  return PlatformEntry{**u, signature.value->get<std::string>()};
}

// Reads exactly two ASCII digits and checks the bounds itself, so callers may pass a position past
// the end. out is left alone on failure.
bool two_digits(std::string_view s, std::size_t at, int& out) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
    return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// month must be 1 to 12, as it indexes the table; check_rfc3339 tests it first. 2000 and 2024 are
// leap years, 1900 is not.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Walks fixed positions up to the seconds, then a fraction of any length, then the offset. The
// first problem decides the message, so "2024-02-30T10:00:00Z" reports the day as out of range,
// February 2024 having 29 days.
common::Outcome check_rfc3339(std::string_view s) {
  auto component = [](const char* name) {
    return std::string("the '") + name + "' component could not be parsed";
  };
  auto range = [](const char* name) {
    return std::string("the '") + name + "' component was not in range";
  };
  auto literal = [](std::size_t at, std::string_view s, std::string_view allowed) {
    return at < s.size() && allowed.find(s[at]) != std::string_view::npos;
  };
  int y1, y2, month, day, hour, minute, second;
  if (!two_digits(s, 0, y1) || !two_digits(s, 2, y2)) return component("year");
  int year = y1 * 100 + y2;
  if (!literal(4, s, "-")) return std::string("a character literal was not valid");
  if (!two_digits(s, 5, month)) return component("month");
  if (month < 1 || month > 12) return range("month");
  if (!literal(7, s, "-")) return std::string("a character literal was not valid");
  if (!two_digits(s, 8, day)) return component("day");
  if (day < 1 || day > days_in_month(year, month)) return range("day");
  if (!literal(10, s, "Tt")) return std::string("a character literal was not valid");
  if (!two_digits(s, 11, hour)) return component("hour");
  if (hour > 23) return range("hour");
  if (!literal(13, s, ":")) return std::string("a character literal was not valid");
  if (!two_digits(s, 14, minute)) return component("minute");
  if (minute > 59) return range("minute");
  if (!literal(16, s, ":")) return std::string("a character literal was not valid");
  if (!two_digits(s, 17, second)) return component("second");
  // 60 passes here for a leap second and is narrowed to 23:59 further down.
  if (second > 60) return range("second");
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    // A dot needs at least one digit after it; start marks the first digit position to detect
    // "10:00:00.Z".
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return component("subsecond");
  }
  if (i >= s.size()) return component("offset hour");
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!two_digits(s, i + 1, oh)) return component("offset hour");
    if (oh > 23) return range("offset hour");
    if (!literal(i + 3, s, ":")) return std::string("a character literal was not valid");
    if (!two_digits(s, i + 4, om)) return component("offset minute");
    if (om > 59) return range("offset minute");
    // Skips the sign, two digits, the colon and two digits. For "2024-01-02T03:04:05+02:00" i goes
    // from 19 to 25, the full length.
    i += 6;
  } else {
    return component("offset hour");
  }
  if (second == 60 && !(hour == 23 && minute == 59)) return range("second");
  if (i != s.size())
    return std::string("unexpected trailing characters; the end of input was expected");
  return {};
}

// Reads the document from an object, or from an array of six elements in a fixed order. Fields
// first collect pointers into the JSON and are then checked one by one, so the first bad field
// sets the message. The returned manifest holds copies, which lets the caller move the JSON
// afterwards.
common::Result<ReleaseManifest> read_release_manifest(const Json& value) {
  Field version, notes, pub_date, platforms, url, signature;
  if (value.is_object()) {
    auto find = [&](const char* key) -> Field {
      auto it = value.find(key);
      return Field{it == value.end() ? nullptr : &*it};
    };
    version = find("version");
    Field name = find("name");
    // "name" is accepted as another spelling of "version", but not beside it, even when one of
    // them is null.
    if (version.value && name.value) return std::string("duplicate field `version`");
    if (!version.value) version = name;
    if (!version.value) return std::string("missing field `version`");
    notes = find("notes");
    pub_date = find("pub_date");
    platforms = find("platforms");
    url = find("url");
    signature = find("signature");
  } else if (value.is_array()) {
    if (value.size() != 6)
      return "invalid length " + std::to_string(value.size()) +
             ", expected struct RemoteRelease with 6 elements";
    version.value = &value[0];
    notes.value = &value[1];
    pub_date.value = &value[2];
    platforms.value = &value[3];
    url.value = &value[4];
    signature.value = &value[5];
  } else {
    return invalid_type(value, "struct RemoteRelease");
  }

  ReleaseManifest m;
  // A null version is present as a pointer and so gets past the missing-field test; it is refused
  // here as a wrong type.
  if (!version.value->is_string()) return invalid_type(*version.value, "a string");
  auto parsed = parse_version(strip_leading_v(version.value->get_ref<const std::string&>()));
  if (!parsed) return parsed.take_error();
  m.version = *parsed;

  auto read_text = [](Field f, std::optional<std::string>& out) -> common::Outcome {
    auto text = read_optional_text(f);
    if (!text) return text.take_error();
    out = std::move(*text);
    return {};
  };
  if (auto read = read_text(notes, m.notes); !read) return read.take_error();
  if (auto read = read_text(pub_date, m.pub_date); !read) return read.take_error();
  // A null map counts as absent, which makes the top-level url and signature mandatory below.
  if (platforms.present()) {
    if (!platforms.value->is_object()) return invalid_type(*platforms.value, "a map");
    std::map<std::string, PlatformEntry> entries;
    for (auto it = platforms.value->begin(); it != platforms.value->end(); ++it) {
      auto entry = read_platform_entry(it.value());
      // One malformed entry rejects the whole document, even if it belongs to another platform.
      if (!entry) return entry.take_error();
      entries.emplace(it.key(), std::move(*entry));
    }
    m.platforms = std::move(entries);
  }
  auto given_url = read_optional_url(url);
  if (!given_url) return given_url.take_error();
  m.url = std::move(*given_url);
  if (auto read = read_text(signature, m.signature); !read) return read.take_error();

  // The date's format is checked only after all fields have passed their type checks, so a wrong
  // type elsewhere is reported first.
  if (m.pub_date) {
    if (auto valid = check_rfc3339(*m.pub_date); !valid)
      return "invalid value for `pub_date`: " + valid.error();
  }
  // With a platform map, even an empty one, the top-level url and signature may be missing.
  // Without it both must be set, and choose_platform depends on that when it dereferences them.
  if (m.platforms) return m;
  if (!m.url) return std::string("the `url` field was not set on the updater response");
  if (!m.signature) return std::string("the `signature` field was not set on the updater response");
  return m;
}

// Makes a version fit to stand in a URL: "1.2.3+5" becomes "1.2.3%2B5", since a raw '+' in a query
// is often read as a space. Escaping '%' keeps text that looks like an escape from being decoded
// as one.
std::string percent_encode_version(std::string_view text) {
  // Controls, DEL, '+', '%' and every byte past ASCII are escaped.
  static constexpr common::CharSet kKept = ~(common::CharSet([](char c) {
                                               auto b = static_cast<unsigned char>(c);
                                               return b < 0x20 || b >= 0x7F;
                                             }) +
                                             common::CharSet("+%"));
  return common::percent_encode(text, kKept);
}

namespace {
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value containing the placeholder itself
  // cannot loop forever.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}
}  // namespace

// Each placeholder is replaced in two spellings, because braces may have been percent-encoded when
// the URL was normalised. The values go in as they are, so any escaping must be done beforehand.
std::string expand_placeholders(std::string url, const Placeholders& v) {
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", v.current_version);
  replace_all(url, "%7B%7Btarget%7D%7D", v.target);
  replace_all(url, "%7B%7Barch%7D%7D", v.arch);
  replace_all(url, "%7B%7Bbundle_type%7D%7D", v.bundle_type);
  replace_all(url, "{{current_version}}", v.current_version);
  replace_all(url, "{{target}}", v.target);
  replace_all(url, "{{arch}}", v.arch);
  replace_all(url, "{{bundle_type}}", v.bundle_type);
  return url;
}

// The order is the preference: "linux", "x86_64" and "deb" give "linux-x86_64-deb" and then
// "linux-x86_64".
std::vector<std::string> platform_candidates(const std::string& target, const std::string& arch,
                                             const std::string& package_kind) {
  std::vector<std::string> keys;
  if (package_kind != "unknown") keys.push_back(target + "-" + arch + "-" + package_kind);
  keys.push_back(target + "-" + arch);
  return keys;
}

// Without a platform map the top-level pair serves every platform. With one, the first candidate
// found wins and the top-level pair is not consulted, even if no candidate matches.
Result<PlatformEntry> choose_platform(const ReleaseManifest& release,
                                      const std::vector<std::string>& candidates) {
  if (!release.platforms) return PlatformEntry{*release.url, *release.signature};
  for (const std::string& key : candidates) {
    auto it = release.platforms->find(key);
    if (it != release.platforms->end()) return it->second;
  }
  return UpdateError::fallback_platforms_not_found(candidates);
}

CheckOutcome updater_check(const UpdateClient& client, HttpTransport& http) {
  const Placeholders values{percent_encode_version(version_text(client.current_version)),
                            client.target, client.arch, client.package_kind};
  std::optional<UpdateError> last_error;
  std::optional<ReleaseManifest> release;
  // Holds the last parsed document. As the loop stops at the first readable manifest, it matches
  // the release whenever one was found.
  Json kept;

  for (const std::string& endpoint : client.endpoints) {
    auto configured = parse_absolute_url(endpoint);
    if (!configured) return UpdateError::url(configured.error());
    // Parsed again because the substituted values may have changed the URL; the request uses this
    // second result.
    auto url = parse_absolute_url(expand_placeholders(configured->text, values));
    if (!url) return UpdateError::url(url.error());

    HttpRequest request;
    request.url = url->text;
    request.accept = "application/json";
    request.accept_invalid_certs = client.settings.dangerous_accept_invalid_certs;
    request.accept_invalid_hostnames = client.settings.dangerous_accept_invalid_hostnames;
    request.limits = client.feed_limits;
    HttpResponse response = http.get(request);

    if (response.outcome == HttpResponse::Outcome::no_response) {
      // A request that could not be built ends the check, unlike other missing responses, which
      // let the next endpoint try.
      if (response.failure == HttpFailure::builder)
        return UpdateError::http_error(HttpFailure::builder);
      last_error = UpdateError::http_error(response.failure, response.url);
      continue;
    }
    // A status outside 2xx is skipped without being recorded. If every endpoint answers so, the
    // result is release_not_found; an earlier recorded error stays and is returned instead.
    if (response.status < 200 || response.status > 299) continue;
    // 204 is the feed's way to say there is nothing newer, and it ends the check without asking
    // further endpoints.
    if (response.status == 204) return NoUpdate{};
    if (response.outcome == HttpResponse::Outcome::body_failed) {
      return UpdateError::http_error(
          response.failure == HttpFailure::timeout ? HttpFailure::timeout : HttpFailure::body,
          response.url);
    }

    std::string_view body(reinterpret_cast<const char*>(response.body.data()),
                          response.body.size());
    // Nesting is limited on the raw text, before a JSON tree is built from it.
    if (!common::json_depth_within(body)) {
      last_error = UpdateError::json(common::json_too_deep_text());
      continue;
    }
    Json value = Json::parse(body, nullptr, false);
    // Text that is not JSON ends the check, whereas valid JSON that is no release document moves
    // on to the next endpoint.
    if (value.is_discarded()) return UpdateError::http_error(HttpFailure::decode, response.url);
    auto manifest = read_release_manifest(value);
    // Moving is possible only now that the manifest has copied what it needs out of the JSON.
    kept = std::move(value);
    if (!manifest) {
      last_error = UpdateError::json(manifest.error());
      continue;
    }
    // Drops the error of an earlier endpoint, which would otherwise be returned after the loop
    // despite this success.
    last_error.reset();
    release = std::move(*manifest);
    break;
  }
  if (last_error) return *last_error;
  if (!release) return UpdateError::release_not_found();

  // Decided before the platform lookup, so a release that is not offered gives NoUpdate even when
  // its map lacks this platform.
  if (!release_is_offered(release->version, client.current_version,
                          client.settings.allow_downgrades))
    return NoUpdate{};

  auto entry = choose_platform(
      *release, platform_candidates(client.target, client.arch, client.package_kind));
  if (!entry.ok()) return entry.take_error();

  AvailableUpdate update;
  // This text is what verify_package later compares with the version in the signature's trusted
  // comment.
  update.version = version_text(release->version);
  update.download_url = entry.value().url;
  update.signature = entry.value().signature;
  update.settings = client.settings;
  update.product_name = client.product_name;
  update.program_args = client.program_args;
  update.before_exit = client.before_exit;
  update.executable_path = client.executable_path;
  update.package_limits = client.package_limits;
  update.notes = release->notes;
  update.pub_date = release->pub_date;
  update.current_version = version_text(client.current_version);
  update.target = client.target;
  update.raw = std::move(kept);
  return update;
}

}  // namespace update
