#pragma once
// Everything the backend keeps, in one SQLite file: accounts, the sign-in service's tokens, each
// account's library document, history, recordings, applied command ids and timings. Every statement
// binds its values; nothing from outside is ever spliced into SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/audio.hpp"
#include "core/dates.hpp"
#include "core/result.hpp"
#include "core/stats.hpp"

namespace backend {

using AccountId = std::int64_t;

struct Account {
  AccountId id = 0;
  std::string email, name;
};

struct TokenRow {
  std::string kind;  // "access" or "refresh"
  AccountId account = 0;
  Millis expires = 0;
  bool revoked = false;
};

struct CodeRow {
  std::string challenge;
  AccountId account = 0;
  Millis expires = 0;
};

struct StoredEntry {
  std::string id;
  Millis date = 0;
  std::string text;
  EntryFigures figures;
  std::string json;  // the `HistoryEntry` as sent to the client
};

enum class PageKind { latest, jump, older, newer };

struct PageRequest {
  PageKind kind = PageKind::latest;
  Millis at = 0;  // `to` or `than`
  std::string search;
  int limit = 50;
};

struct DatedText {
  Millis date = 0;
  std::string text;
};

struct Page {
  std::vector<StoredEntry> entries;  // newest first
  bool older = false, newer = false;
};

class Store {
 public:
  static Result<std::unique_ptr<Store>> open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Accounts: the live account of an e-mail address, made when there is none.
  Result<Account> accountFor(const std::string& email, const std::string& name);
  std::optional<Account> account(AccountId id);
  // Removes the account and everything it owns; its tokens stop working.
  Result<bool> deleteAccount(AccountId id);

  // Tokens and codes are kept by the hash of their text, never in the clear.
  Result<bool> putToken(const std::string& hash, const TokenRow& row);
  std::optional<TokenRow> token(const std::string& hash);
  Result<bool> revokeToken(const std::string& hash);
  Result<bool> putCode(const std::string& hash, const CodeRow& row);
  std::optional<CodeRow> takeCode(const std::string& hash);  // a code works once

  std::optional<std::string> library(AccountId account);
  Result<bool> setLibrary(AccountId account, const std::string& document);

  Result<bool> putEntry(AccountId account, const StoredEntry& entry);
  std::optional<StoredEntry> entry(AccountId account, const std::string& id);
  Result<bool> deleteEntry(AccountId account, const std::string& id);
  Result<bool> clearHistory(AccountId account);
  Page page(AccountId account, const PageRequest& request);
  std::vector<EntryFigures> figures(AccountId account);
  // The texts of the history, oldest first.
  std::vector<DatedText> texts(AccountId account);

  Result<bool> putRecording(AccountId account, const std::string& id,
                            std::span<const std::int16_t> samples);
  // A dictation's first `samples` samples as its recording, silence in any gap, written only while
  // its history entry exists (false when a delete came first). Safe on any thread: it has a
  // connection of its own, so a long recording holds up no other statement.
  Result<bool> writeRecording(AccountId account, const std::string& id, const DictationAudio& audio,
                              std::int64_t samples);
  std::optional<std::vector<std::int16_t>> recording(AccountId account, const std::string& id);
  // Which of the entries have a recording, in one statement.
  std::set<std::string> recorded(AccountId account, const std::vector<std::string>& ids);

  // True when the id was new (and is now remembered); ids older than a day are forgotten.
  bool rememberCommand(AccountId account, const std::string& id, Millis now);
  Result<bool> putTimings(AccountId account, Millis at, const std::string& body);

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  Result<bool> exec(const char* sql);
  sqlite3* db_;
  sqlite3* writer_ = nullptr;
  std::mutex writerLock_;
};

}  // namespace backend
