#pragma once
// The sign-in service: the authorization request that answers a code to the application's callback,
// and the token endpoint for the PKCE and refresh grants. Its access tokens are the ones the
// backend's session and HTTP endpoints accept: one token table serves both.
#include <optional>
#include <string>

#include "core/http.hpp"
#include "core/store.hpp"

namespace backend {

struct AuthSettings {
  std::string clientKey;  // the publishable key every token request must carry in "apikey"
  std::string email;      // the local account that every sign-in signs into
  std::string name;
};

// Test knobs of the sign-in service.
struct AuthKnobs {
  int refuseTokens = 0;        // refuse this many of the next access-token checks
  int refreshStatus = 0;       // answer refresh grants with this status (429, 503, …) …
  int refreshStatusTimes = 0;  // … this many times
  std::int64_t expiresIn = 3600;
};

constexpr const char* kRedirectUrl = "quillo://auth-callback";
constexpr Millis kCodeLifetime = 5 * 60 * 1000;

class AuthService {
 public:
  AuthService(Store& store, AuthSettings settings)
      : store_(store), settings_(std::move(settings)) {}

  HttpResponse authorize(const HttpRequest& request, Millis now);
  HttpResponse token(const HttpRequest& request, Millis now);
  // The account of a live access token.
  std::optional<AccountId> accountOf(std::string_view accessToken, Millis now);
  // A new access and refresh token pair for an account, as the token endpoint answers it.
  Result<Json> issue(AccountId account, Millis now);

  AuthKnobs knobs;

 private:
  HttpResponse pkceGrant(const Json& body, Millis now);
  HttpResponse refreshGrant(const Json& body, Millis now);
  Store& store_;
  AuthSettings settings_;
};

}  // namespace backend
