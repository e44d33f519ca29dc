/*
 * Takes AuthService through its sign-in flow over an in-memory store: authorize yields a code,
 * token exchanges it for an access and a refresh token, and accountOf looks the access token up.
 * The fixture builds the requests and passes fixed times in milliseconds, so expiry is tested by
 * naming a later time instead of waiting. Codes and refresh tokens are used up by a successful
 * exchange, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "core/auth.hpp"
#include "core/crypto.hpp"

namespace backend {
namespace {

// RFC 7636, appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

class Auth : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(":memory:");
    // A fatal failure in SetUp keeps the test body from running, so no test meets the null
    // pointers.
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
    auth = std::make_unique<AuthService>(*store, AuthSettings{"pk_test", "dev@example.com", "Dev"});
  }

  std::string code(const std::string& challenge = kChallenge) {
    HttpRequest r;
    r.query = {{"provider", "google"},
               {"redirect_to", kRedirectUrl},
               {"code_challenge", challenge},
               {"code_challenge_method", "s256"}};
    const auto answer = auth->authorize(r, 1000);
    EXPECT_EQ(answer.status, 302);
    const std::string location = answer.headers.at(0).second;
    // Skips the five characters of "code=" and takes the rest of the redirect address, so the code
    // has to be its last parameter.
    return location.substr(location.find("code=") + 5);
  }

  HttpResponse token(const std::string& grant, const Json& body,
                     const std::string& key = "pk_test") {
    HttpRequest r;
    r.method = "POST";
    r.query = {{"grant_type", grant}};
    // An empty key leaves the header out altogether rather than sending it blank.
    if (!key.empty()) r.headers["apikey"] = key;
    r.body = body.dump();
    return auth->token(r, 2000);
  }

  std::unique_ptr<Store> store;
  std::unique_ptr<AuthService> auth;
};

TEST_F(Auth, PkceExchangeChecksTheVerifierAndCodesWorkOnce) {
  EXPECT_TRUE(pkceMatches(kVerifier, kChallenge));
  // The wrong verifier has 43 characters, the shortest RFC 7636 allows, so it is well formed and
  // simply does not match.
  EXPECT_EQ(token("pkce", {{"auth_code", code()}, {"code_verifier", std::string(43, 'a')}}).status,
            400);
  const std::string good = code();
  const auto answer = token("pkce", {{"auth_code", good}, {"code_verifier", kVerifier}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto body = *parseJson(answer.body);
  EXPECT_EQ(body["expires_in"], 3600);
  EXPECT_EQ(body["user"]["email"], "dev@example.com");
  EXPECT_EQ(body["user"]["user_metadata"]["full_name"], "Dev");
  EXPECT_TRUE(auth->accountOf(body["access_token"].get<std::string>(), 2000).has_value());
  // Issued at 2000 with 3,600 seconds to live, the token is already refused at exactly 3,602,000.
  EXPECT_FALSE(
      auth->accountOf(body["access_token"].get<std::string>(), 2000 + 3600 * 1000).has_value());
  EXPECT_EQ(token("pkce", {{"auth_code", good}, {"code_verifier", kVerifier}}).status, 400);
}

TEST_F(Auth, RefreshRotatesAndTheOldTokenIsRefused) {
  const auto first =
      *parseJson(token("pkce", {{"auth_code", code()}, {"code_verifier", kVerifier}}).body);
  const auto refreshed = token("refresh_token", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(refreshed.status, 200);
  const auto second = *parseJson(refreshed.body);
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);
  EXPECT_EQ(token("refresh_token", {{"refresh_token", first["refresh_token"]}}).status, 400);
  // Replaying the spent token just before this did not revoke its successor.
  EXPECT_EQ(token("refresh_token", {{"refresh_token", second["refresh_token"]}}).status, 200);
}

TEST_F(Auth, RefusesBadRequestsAndAnswersItsKnobs) {
  // No apikey header is sent, and that gives 401 although the code is made up as well.
  EXPECT_EQ(token("pkce", {{"auth_code", "x"}, {"code_verifier", kVerifier}}, "").status, 401);
  EXPECT_EQ(token("password", Json::object()).status, 400);
  HttpRequest elsewhere;
  elsewhere.query = {{"redirect_to", "https://attacker.example/"},
                     {"code_challenge", kChallenge},
                     {"code_challenge_method", "s256"}};
  EXPECT_EQ(auth->authorize(elsewhere, 0).status, 400);

  const auto first =
      *parseJson(token("pkce", {{"auth_code", code()}, {"code_verifier", kVerifier}}).body);
  auth->knobs.refreshStatus = 429;
  auth->knobs.refreshStatusTimes = 1;
  EXPECT_EQ(token("refresh_token", {{"refresh_token", first["refresh_token"]}}).status, 429);
  // The forced 429 did not spend the refresh token: the same one works once the knob has run out.
  EXPECT_EQ(token("refresh_token", {{"refresh_token", first["refresh_token"]}}).status, 200);
  auth->knobs.refuseTokens = 1;
  auth->knobs.expiresIn = 5;
  const auto issued = *auth->issue(1, 0);
  EXPECT_EQ(issued["expires_in"], 5);
  // This lookup uses up the single refusal, so the same token at the same time passes on the next
  // line. Swapping the two would fail.
  EXPECT_FALSE(auth->accountOf(issued["access_token"].get<std::string>(), 0));
  EXPECT_TRUE(auth->accountOf(issued["access_token"].get<std::string>(), 0));
}

}  // namespace
}  // namespace backend
