/*
 * Signs the local account in with a PKCE exchange: a one-time code is bound to a challenge, then
 * the code, or later a refresh token, is traded for a pair of random tokens. The store gets codes
 * and tokens only as SHA-256 hashes, so each lookup hashes what the client sent first. Both grants
 * end in the same issuing step, and access checks read the rows that step wrote. The caller passes
 * in the current time in milliseconds.
 */
#include "core/auth.hpp"

#include <openssl/crypto.h>

#include "core/crypto.hpp"

namespace backend {

HttpResponse AuthService::authorize(const HttpRequest& request, Millis now) {
  // Only the application's own callback may receive a code: anything else would hand codes to
  // whatever address a crafted link names.
  if (request.param("redirect_to") != kRedirectUrl) {
    return errorResponse(400, "invalid_request", "redirect_to must be the application's callback");
  }
  const std::string method = request.param("code_challenge_method");
  if (method != "s256" && method != "S256") {
    return errorResponse(400, "invalid_request", "code_challenge_method must be s256");
  }
  const std::string challenge = request.param("code_challenge");
  // A SHA-256 digest has 32 bytes, which base64url writes as 43 characters without padding, so a
  // challenge of another shape could not match a verifier later.
  if (challenge.size() != 43 ||
      challenge.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
          std::string::npos) {
    return errorResponse(400, "invalid_request",
                         "code_challenge must be a base64url SHA-256 digest");
  }
  auto account = store_.accountFor(settings_.email, settings_.name);
  if (!account) return errorResponse(500, "server_error", account.error());
  const std::string code = randomToken();
  // The plain code leaves only in the redirect; the row keeps the challenge that the token request
  // must answer, and the time the code runs out.
  if (auto kept =
          store_.putCode(sha256Base64url(code), {challenge, account->id, now + kCodeLifetime});
      !kept) {
    return errorResponse(500, "server_error", kept.error());
  }
  HttpResponse r;
  r.status = 302;
  r.contentType = "text/plain";
  r.headers.emplace_back("Location", std::string(kRedirectUrl) + "?code=" + formEncode(code));
  return r;
}

HttpResponse AuthService::token(const HttpRequest& request, Millis now) {
  const std::string key = request.header("apikey");
  // The sizes are compared first because `CRYPTO_memcmp` reads `key.size()` bytes from both
  // buffers; its running time does not tell where the first difference is.
  if (key.size() != settings_.clientKey.size() ||
      CRYPTO_memcmp(key.data(), settings_.clientKey.data(), key.size()) != 0) {
    return errorResponse(401, "invalid_client", "the apikey header is missing or wrong");
  }
  const auto body = parseJson(request.body);
  if (!body || !body->is_object())
    return errorResponse(400, "invalid_request", "the body must be a JSON object");
  const std::string grant = request.param("grant_type");
  if (grant == "pkce") return pkceGrant(*body, now);
  if (grant == "refresh_token") return refreshGrant(*body, now);
  return errorResponse(400, "unsupported_grant_type", "grant_type must be pkce or refresh_token");
}

HttpResponse AuthService::pkceGrant(const Json& body, Millis now) {
  auto code = stringField(body, "auth_code");
  auto verifier = stringField(body, "code_verifier");
  if (!code || !verifier)
    return errorResponse(400, "invalid_request", "auth_code and code_verifier are required");
  // RFC 7636: 43 to 128 characters.
  if (verifier->size() < 43 || verifier->size() > 128) {
    return errorResponse(400, "invalid_grant", "code_verifier has the wrong length");
  }
  const auto stored = store_.takeCode(sha256Base64url(*code));
  // A code presented in the very millisecond it expires still passes, whereas `accountOf` refuses
  // an access token at that moment.
  if (!stored || stored->expires < now)
    return errorResponse(400, "invalid_grant", "unknown or expired code");
  if (!pkceMatches(*verifier, stored->challenge)) {
    return errorResponse(400, "invalid_grant", "code_verifier does not match the challenge");
  }
  auto issued = issue(stored->account, now);
  if (!issued) return errorResponse(500, "server_error", issued.error());
  return jsonResponse(200, *issued);
}

HttpResponse AuthService::refreshGrant(const Json& body, Millis now) {
  // This comes before the token is looked up, so a refusal made on request does not spend it: with
  // a count of 2, the same refresh token can succeed on the third try.
  if (knobs.refreshStatusTimes > 0) {
    --knobs.refreshStatusTimes;
    return errorResponse(knobs.refreshStatus, "unavailable", "refusing refresh as asked");
  }
  auto refresh = stringField(body, "refresh_token");
  if (!refresh) return errorResponse(400, "invalid_request", "refresh_token is required");
  const std::string hash = sha256Base64url(*refresh);
  const auto row = store_.token(hash);
  // The kind check keeps an access token from being traded here. Expiry is not compared, because
  // `issue` gives refresh rows the largest possible time.
  if (!row || row->kind != "refresh" || row->revoked || !store_.account(row->account)) {
    return errorResponse(400, "invalid_grant", "unknown or used refresh token");
  }
  // Rotation: a refresh token works once.
  if (auto revoked = store_.revokeToken(hash); !revoked)
    return errorResponse(500, "server_error", revoked.error());
  // Reached only when the old token was revoked, so a failed revocation never leaves two live
  // pairs.
  auto issued = issue(row->account, now);
  if (!issued) return errorResponse(500, "server_error", issued.error());
  return jsonResponse(200, *issued);
}

std::optional<AccountId> AuthService::accountOf(std::string_view accessToken, Millis now) {
  if (knobs.refuseTokens > 0) {
    --knobs.refuseTokens;
    return std::nullopt;
  }
  const auto row = store_.token(sha256Base64url(accessToken));
  // A refresh token is refused here by its kind, and an access token is dead from the millisecond
  // of its expiry on.
  if (!row || row->kind != "access" || row->revoked || row->expires <= now) return std::nullopt;
  if (!store_.account(row->account)) return std::nullopt;
  return row->account;
}

Result<Json> AuthService::issue(AccountId id, Millis now) {
  const auto account = store_.account(id);
  if (!account) return fail("no such account");
  const std::string access = randomToken(), refresh = randomToken();
  // `expiresIn` is in seconds and `now` in milliseconds: 3600 adds 3,600,000. The `expires_at` in
  // the answer is in whole seconds, with the remainder dropped.
  const Millis expires = now + knobs.expiresIn * 1000;
  if (auto kept = store_.putToken(sha256Base64url(access), {"access", id, expires, false}); !kept) {
    return fail(kept.error());
  }
  // A refresh token lives until it is used or its account is deleted.
  if (auto kept = store_.putToken(sha256Base64url(refresh), {"refresh", id, INT64_MAX, false});
      !kept) {
    return fail(kept.error());
  }
  return Json{{"access_token", access},
              {"token_type", "bearer"},
              {"expires_in", knobs.expiresIn},
              {"expires_at", (now + knobs.expiresIn * 1000) / 1000},
              {"refresh_token", refresh},
              {"user",
               {{"id", std::to_string(id)},
                {"email", account->email},
                {"user_metadata", {{"full_name", account->name}}}}}};
}

}  // namespace backend
