/*
 * Keeps accounts, tokens, codes, library documents, history, recordings, commands and timings in
 * one SQLite file. Each method prepares a Statement, binds its values in order and steps it, and
 * the statement is finalised before or as the method returns. Store holds two connections to the
 * file: db_ serves everything except writeRecording, which fills large blobs through writer_ under
 * its own lock. Lookups answer nullopt when there is no row, while most writes pass SQLite's error
 * text back in a Result.
 */
#include "core/store.hpp"

#include <cstring>

namespace backend {
namespace {

// One prepared statement; values are bound by position, starting at 1.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A failed prepare leaves a null statement: row() then finds nothing and run() returns the
    // connection's error message.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // The destructor finalises the handle, so a copy would finalise it twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The comma fold runs left to right, so the arguments must follow the order of the question
  // marks: bind(account, id) fills parameters 1 and 2.
  template <class... Values>
  Statement& bind(const Values&... values) {
    int index = 1;
    (bindOne(index++, values), ...);
    return *this;
  }
  // Steps once per call, so a loop on it walks the result. Errors read the same as the end of the
  // rows.
  bool row() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  Result<bool> run() {
    if (!stmt_) return fail(sqlite3_errmsg(db_));
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(sqlite3_errmsg(db_));
    return true;
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  double real(int column) { return sqlite3_column_double(stmt_, column); }
  // A NULL column gives an empty string. The length comes from SQLite, so text with a zero byte
  // inside is kept whole.
  std::string text(int column) {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }
  // The span points into SQLite's own memory and lasts only until the statement is stepped again
  // or finalised, so copy what must outlive it.
  std::span<const std::uint8_t> blob(int column) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  void bindOne(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, int v) { sqlite3_bind_int64(stmt_, i, v); }
  void bindOne(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  // SQLite takes its own copy, so a temporary string may be bound and die before the statement is
  // stepped.
  void bindOne(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // Samples are not copied, so the caller's buffer must stay alive and unchanged until the
  // statement has run.
  void bindOne(int i, std::span<const std::int16_t> v) {
    sqlite3_bind_blob64(stmt_, i, v.data(), v.size_bytes(), SQLITE_STATIC);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs at every open, so each statement must do no harm to a file already set up. Write-ahead
// logging lets one connection read while the other writes. The email is not unique, because a
// deleted account keeps its row and the same address may then get a new one. The recordings table
// must keep its rowid, which writeRecording uses to open the blob.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL, name TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY, kind TEXT NOT NULL, account INTEGER NOT NULL, expires INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS codes(
  hash TEXT PRIMARY KEY, challenge TEXT NOT NULL, account INTEGER NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS libraries(account INTEGER PRIMARY KEY, document TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS history(
  account INTEGER NOT NULL, id TEXT NOT NULL, date INTEGER NOT NULL, text TEXT NOT NULL,
  words INTEGER NOT NULL, fillers INTEGER NOT NULL, repetitions INTEGER NOT NULL,
  struggles INTEGER NOT NULL, duration REAL NOT NULL, app TEXT NOT NULL, bundle TEXT NOT NULL,
  site TEXT NOT NULL, entry TEXT NOT NULL, PRIMARY KEY(account, id));
CREATE INDEX IF NOT EXISTS history_by_date ON history(account, date);
CREATE TABLE IF NOT EXISTS recordings(
  account INTEGER NOT NULL, id TEXT NOT NULL, samples BLOB NOT NULL, PRIMARY KEY(account, id));
CREATE TABLE IF NOT EXISTS commands(
  account INTEGER NOT NULL, id TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(account, id));
CREATE TABLE IF NOT EXISTS timings(account INTEGER NOT NULL, at INTEGER NOT NULL, body TEXT NOT NULL);
)sql";

// readEntry reads these by position, so a change of order or number here needs the same change
// there.
constexpr const char* kEntryColumns =
    "id, date, text, words, fillers, repetitions, struggles, duration, app, bundle, site, entry";

// The figures are filled in the order EntryFigures declares its fields, which puts the duration
// (column 7) second, ahead of the four counts in columns 3 to 6.
StoredEntry readEntry(Statement& s) {
  StoredEntry e;
  e.id = s.text(0);
  e.date = s.integer(1);
  e.text = s.text(2);
  e.figures = {e.date,       s.real(7), s.integer(3), s.integer(4), s.integer(5),
               s.integer(6), s.text(8), s.text(9),    s.text(10)};
  e.json = s.text(11);
  return e;
}

// The caller owns the handle it gets. A failed open can still hand back a handle, which carries
// the message and has to be closed.
Result<sqlite3*> openConnection(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return fail("cannot open " + path + ": " + message);
  }
  // Two connections write to the same file, so a writer that finds it locked retries for up to 5
  // seconds before it fails.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// Runs all the statements in the text, stopping at the first that fails. The message is SQLite's
// allocation, so it is copied before being freed.
Result<bool> execOn(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    return fail(text);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  auto db = openConnection(path);
  if (!db) return fail(db.error());
  // The store owns the first connection from here on, so the failure returns below close it
  // through the destructor.
  std::unique_ptr<Store> store(new Store(*db));
  if (auto made = store->exec(kSchema); !made)
    return fail("cannot set up " + path + ": " + made.error());
  // Opened after the schema has run, so the tables exist before this connection is used.
  auto writer = openConnection(path);
  if (!writer) return fail(writer.error());
  store->writer_ = *writer;
  return store;
}

Store::~Store() {
  sqlite3_close(writer_);
  sqlite3_close(db_);
}

Result<bool> Store::exec(const char* sql) {
  return execOn(db_, sql);
}

// Finds the live account with this email or creates one. An existing account keeps its stored
// name, whatever name is passed.
Result<Account> Store::accountFor(const std::string& email, const std::string& name) {
  {
    Statement s(db_, "SELECT id, email, name FROM accounts WHERE email = ? AND deleted = 0");
    if (s.bind(email).row()) return Account{s.integer(0), s.text(1), s.text(2)};
  }
  Statement insert(db_, "INSERT INTO accounts(email, name) VALUES(?, ?)");
  if (auto done = insert.bind(email, name).run(); !done) return fail(done.error());
  // The id column is an INTEGER PRIMARY KEY, which in SQLite is the rowid itself.
  return Account{sqlite3_last_insert_rowid(db_), email, name};
}

std::optional<Account> Store::account(AccountId id) {
  Statement s(db_, "SELECT id, email, name FROM accounts WHERE id = ? AND deleted = 0");
  if (!s.bind(id).row()) return std::nullopt;
  return Account{s.integer(0), s.text(1), s.text(2)};
}

// Removes all the account's data in one transaction, so a failure part way leaves everything as it
// was. The account row stays, marked deleted, which keeps its id from being given to a new
// account.
Result<bool> Store::deleteAccount(AccountId id) {
  // IMMEDIATE takes the write lock at once, so any wait for the other connection comes before the
  // first change.
  if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
  for (const char* sql :
       {"DELETE FROM tokens WHERE account = ?", "DELETE FROM codes WHERE account = ?",
        "DELETE FROM libraries WHERE account = ?", "DELETE FROM history WHERE account = ?",
        "DELETE FROM recordings WHERE account = ?", "DELETE FROM commands WHERE account = ?",
        "DELETE FROM timings WHERE account = ?", "UPDATE accounts SET deleted = 1 WHERE id = ?"}) {
    // Each statement has the id as its only parameter, so one bind serves them all.
    if (auto done = Statement(db_, sql).bind(id).run(); !done) {
      exec("ROLLBACK");
      return done;
    }
  }
  return exec("COMMIT");
}

Result<bool> Store::putToken(const std::string& hash, const TokenRow& row) {
  return Statement(db_,
                   "INSERT OR REPLACE INTO tokens(hash, kind, account, expires, revoked) "
                   "VALUES(?, ?, ?, ?, ?)")
      .bind(hash, row.kind, row.account, row.expires, row.revoked ? 1 : 0)
      .run();
}

// Revoked and expired tokens are returned too; the caller has to look at both fields.
std::optional<TokenRow> Store::token(const std::string& hash) {
  Statement s(db_, "SELECT kind, account, expires, revoked FROM tokens WHERE hash = ?");
  if (!s.bind(hash).row()) return std::nullopt;
  return TokenRow{s.text(0), s.integer(1), s.integer(2), s.integer(3) != 0};
}

// A hash that is not stored changes no row and still counts as success.
Result<bool> Store::revokeToken(const std::string& hash) {
  return Statement(db_, "UPDATE tokens SET revoked = 1 WHERE hash = ?").bind(hash).run();
}

// A plain INSERT, unlike putToken: a hash already present is an error and the first row stays.
Result<bool> Store::putCode(const std::string& hash, const CodeRow& row) {
  return Statement(db_, "INSERT INTO codes(hash, challenge, account, expires) VALUES(?, ?, ?, ?)")
      .bind(hash, row.challenge, row.account, row.expires)
      .run();
}

// Reads the code and then deletes its row, expired or not. The expiry goes back to the caller, who
// has to compare it with the time.
std::optional<CodeRow> Store::takeCode(const std::string& hash) {
  std::optional<CodeRow> code;
  {
    Statement s(db_, "SELECT challenge, account, expires FROM codes WHERE hash = ?");
    if (s.bind(hash).row()) code = CodeRow{s.text(0), s.integer(1), s.integer(2)};
  }
  if (code) Statement(db_, "DELETE FROM codes WHERE hash = ?").bind(hash).run();
  return code;
}

std::optional<std::string> Store::library(AccountId account) {
  Statement s(db_, "SELECT document FROM libraries WHERE account = ?");
  if (!s.bind(account).row()) return std::nullopt;
  return s.text(0);
}

Result<bool> Store::setLibrary(AccountId account, const std::string& document) {
  return Statement(db_, "INSERT OR REPLACE INTO libraries(account, document) VALUES(?, ?)")
      .bind(account, document)
      .run();
}

// Saving an entry with the same account and id replaces the whole row, so every column must be
// given again.
Result<bool> Store::putEntry(AccountId account, const StoredEntry& e) {
  const auto& f = e.figures;
  return Statement(db_,
                   "INSERT OR REPLACE INTO history(account, id, date, text, words, fillers, "
                   "repetitions, struggles, duration, app, bundle, site, entry) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(account, e.id, e.date, e.text, f.words, f.fillers, f.repetitions, f.struggles,
            f.duration, f.app, f.bundleID, f.site, e.json)
      .run();
}

std::optional<StoredEntry> Store::entry(AccountId account, const std::string& id) {
  Statement s(
      db_, (std::string("SELECT ") + kEntryColumns + " FROM history WHERE account = ? AND id = ?")
               .c_str());
  if (!s.bind(account, id).row()) return std::nullopt;
  return readEntry(s);
}

// The recording goes first, so if the second delete fails, what is left is an entry without audio
// rather than audio without an entry.
Result<bool> Store::deleteEntry(AccountId account, const std::string& id) {
  if (auto done = Statement(db_, "DELETE FROM recordings WHERE account = ? AND id = ?")
                      .bind(account, id)
                      .run();
      !done) {
    return done;
  }
  return Statement(db_, "DELETE FROM history WHERE account = ? AND id = ?").bind(account, id).run();
}

Result<bool> Store::clearHistory(AccountId account) {
  if (auto done = Statement(db_, "DELETE FROM recordings WHERE account = ?").bind(account).run();
      !done) {
    return done;
  }
  return Statement(db_, "DELETE FROM history WHERE account = ?").bind(account).run();
}

// Answers one page of history, newest first whatever the kind, and whether matching entries lie
// beyond either end. With r.at at 12,345 the second is 12,000, and its entries are those from
// 12,000 up to but not including 13,000.
Page Store::page(AccountId account, const PageRequest& r) {
  // `than` and `to` come with whole seconds, so they are compared at the second: the whole second
  // named is always part of the page, which also lets paging pass entries that share a second.
  const Millis second = floorDiv(r.at, 1000) * 1000;
  // An empty search matches every entry, which is why the search is bound twice: once for that
  // test and once for the match. instr looks for plain text, so % and _ have no special meaning.
  const std::string match = " AND (? = '' OR instr(lower(text), lower(?)) > 0)";
  const std::string select =
      std::string("SELECT ") + kEntryColumns + " FROM history WHERE account = ?";
  // Each condition passed in must hold exactly two question marks, for a and b; a condition with a
  // single bound repeats it. SQLite takes a limit of -1 as no limit.
  auto run = [&](const std::string& where, const std::string& order, Millis a, Millis b,
                 int limit) {
    Statement s(db_, (select + match + where + order + " LIMIT ?").c_str());
    s.bind(account, r.search, r.search, a, b, limit);
    std::vector<StoredEntry> out;
    while (s.row()) out.push_back(readEntry(s));
    return out;
  };
  const std::string newestFirst = " ORDER BY date DESC, id DESC";
  Page page;
  switch (r.kind) {
    // No date is below INT64_MIN, so both conditions hold for every entry and only the limit cuts
    // the page.
    case PageKind::latest:
      page.entries =
          run(" AND date >= ? AND date >= ?", newestFirst, INT64_MIN, INT64_MIN, r.limit);
      break;
    // Starts at the end of the named second: for 12,345, the newest entries before 13,000.
    case PageKind::jump:
      page.entries =
          run(" AND date < ? AND date < ?", newestFirst, second + 1000, second + 1000, r.limit);
      break;
    // The named second comes whole and outside the limit, followed by up to r.limit earlier
    // entries, so the page can be longer than the limit.
    case PageKind::older: {
      page.entries = run(" AND date >= ? AND date < ?", newestFirst, second, second + 1000, -1);
      auto more = run(" AND date < ? AND date < ?", newestFirst, second, second, r.limit);
      page.entries.insert(page.entries.end(), more.begin(), more.end());
      break;
    }
    // Ascending order picks the entries nearest the named second; descending order with a limit
    // would pick the newest of all and leave a gap. They are then reversed, and the named second
    // goes last as the oldest part.
    case PageKind::newer: {
      page.entries = run(" AND date >= ? AND date >= ?", " ORDER BY date ASC, id ASC",
                         second + 1000, second + 1000, r.limit);
      std::reverse(page.entries.begin(), page.entries.end());
      auto boundary = run(" AND date >= ? AND date < ?", newestFirst, second, second + 1000, -1);
      page.entries.insert(page.entries.end(), boundary.begin(), boundary.end());
      break;
    }
  }
  // Asks for a single row under the same search, so the flags speak of matching entries only. The
  // condition takes one question mark, unlike those for run.
  auto exists = [&](const char* where, Millis at) {
    Statement s(
        db_, (std::string("SELECT 1 FROM history WHERE account = ?") + match + where + " LIMIT 1")
                 .c_str());
    return s.bind(account, r.search, r.search, at).row();
  };
  // The page is newest first, so its last entry is the oldest one and its first the newest.
  if (!page.entries.empty()) {
    page.older = exists(" AND date < ?", page.entries.back().date);
    page.newer = exists(" AND date > ?", page.entries.front().date);
  } else if (r.kind == PageKind::older) {
    // An empty older page means nothing matches up to the end of the named second, so any match
    // lies on the newer side. The next two cases reason likewise from their own bounds; an empty
    // latest page means no match at all.
    page.newer = exists(" AND date >= ?", second);
  } else if (r.kind == PageKind::newer) {
    page.older = exists(" AND date < ?", second + 1000);
  } else if (r.kind == PageKind::jump) {
    page.newer = exists(" AND date >= ?", second + 1000);
  }
  return page;
}

// The rows come in no promised order, as the query asks for none.
std::vector<EntryFigures> Store::figures(AccountId account) {
  Statement s(db_,
              (std::string("SELECT ") + kEntryColumns + " FROM history WHERE account = ?").c_str());
  s.bind(account);
  std::vector<EntryFigures> out;
  while (s.row()) out.push_back(readEntry(s).figures);
  return out;
}

// Oldest first, with the id settling the order of entries that share a date.
std::vector<DatedText> Store::texts(AccountId account) {
  Statement s(db_, "SELECT date, text FROM history WHERE account = ? ORDER BY date, id");
  s.bind(account);
  std::vector<DatedText> out;
  while (s.row()) out.push_back({s.integer(0), s.text(1)});
  return out;
}

// Stores the samples through db_ without looking for a history entry, which writeRecording does
// require.
Result<bool> Store::putRecording(AccountId account, const std::string& id,
                                 std::span<const std::int16_t> samples) {
  return Statement(db_, "INSERT OR REPLACE INTO recordings(account, id, samples) VALUES(?, ?, ?)")
      .bind(account, id, samples)
      .run();
}

// Writes a recording of the given number of samples, filling it run by run instead of building it
// in memory first. Gives true when stored, false when the entry is not in the history, and an
// error when SQLite fails; a caller that only tests the Result takes false for success.
Result<bool> Store::writeRecording(AccountId account, const std::string& id,
                                   const DictationAudio& audio, std::int64_t samples) {
  std::lock_guard guard(writerLock_);
  if (auto begun = execOn(writer_, "BEGIN IMMEDIATE"); !begun) return begun;
  // Doing the work in a lambda brings every outcome to the one place below that commits or rolls
  // back, with the statement finalised and the blob closed by then.
  const auto written = [&]() -> Result<bool> {
    // The blob starts as silence; each stretch that arrived is written over it in place.
    Statement insert(
        writer_,
        "INSERT OR REPLACE INTO recordings(account, id, samples) SELECT ?, ?, "
        "zeroblob(?) WHERE EXISTS(SELECT 1 FROM history WHERE account = ? AND id = ?)");
    // The size is in bytes, two for each sample: 16,000 samples make a blob of 32,000 bytes.
    if (auto done = insert.bind(account, id, samples * 2, account, id).run(); !done) return done;
    // No row was inserted because the history has no such entry, for example when it was deleted
    // before its audio was written.
    if (sqlite3_changes(writer_) == 0) return false;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(writer_, "main", "recordings", "samples",
                          sqlite3_last_insert_rowid(writer_), 1, &blob) != SQLITE_OK) {
      sqlite3_blob_close(blob);
      return fail(sqlite3_errmsg(writer_));
    }
    // Holds the first error. The callback cannot stop eachRun, so it skips the remaining runs
    // instead.
    int rc = SQLITE_OK;
    audio.eachRun(samples, [&](std::int64_t start, std::span<const std::int16_t> run) {
      if (rc == SQLITE_OK) {
        // The offset is in bytes as well: a run starting at sample 800 goes to byte 1,600. A blob
        // cannot grow through this call, so a run past the end would fail.
        rc = sqlite3_blob_write(blob, run.data(), static_cast<int>(run.size_bytes()),
                                static_cast<int>(start * 2));
      }
    });
    sqlite3_blob_close(blob);
    // The text is made from the saved code, since closing the blob may have changed the
    // connection's last error.
    if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
    return true;
  }();
  if (!written || !*written) {
    execOn(writer_, "ROLLBACK");
    return written;
  }
  // A failed commit can leave the transaction open, and the next BEGIN on this connection would
  // then fail, so it is rolled back.
  if (auto committed = execOn(writer_, "COMMIT"); !committed) {
    execOn(writer_, "ROLLBACK");
    return committed;
  }
  return true;
}

std::optional<std::vector<std::int16_t>> Store::recording(AccountId account,
                                                          const std::string& id) {
  Statement s(db_, "SELECT samples FROM recordings WHERE account = ? AND id = ?");
  if (!s.bind(account, id).row()) return std::nullopt;
  const auto bytes = s.blob(0);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  // The copy is needed because the blob's memory goes with the statement. For an empty blob SQLite
  // gives a null pointer, which memcpy must not receive.
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Tells which of the ids have a recording. The list is passed as one JSON array that json_each
// unpacks, so a single parameter serves any number of ids.
std::set<std::string> Store::recorded(AccountId account, const std::vector<std::string>& ids) {
  std::set<std::string> out;
  if (ids.empty()) return out;
  Statement s(db_,
              "SELECT id FROM recordings WHERE account = ? AND id IN (SELECT value FROM "
              "json_each(?))");
  s.bind(account, nlohmann::json(ids).dump());
  while (s.row()) out.insert(s.text(0));
  return out;
}

// True when the command is new to this account, false when its id is already remembered. Ids older
// than kDayMillis are dropped first, so one that returns after that counts as new again.
bool Store::rememberCommand(AccountId account, const std::string& id, Millis now) {
  Statement(db_, "DELETE FROM commands WHERE at < ?").bind(now - kDayMillis).run();
  Statement s(db_, "INSERT OR IGNORE INTO commands(account, id, at) VALUES(?, ?, ?)");
  // If the id cannot be stored, the command is treated as new.
  if (!s.bind(account, id, now).run()) return true;
  // OR IGNORE turns a repeated id into an insert that changes no row.
  return sqlite3_changes(db_) > 0;
}

// Each call adds a row, as the table has no key; the rows stay until deleteAccount removes them.
Result<bool> Store::putTimings(AccountId account, Millis at, const std::string& body) {
  return Statement(db_, "INSERT INTO timings(account, at, body) VALUES(?, ?, ?)")
      .bind(account, at, body)
      .run();
}

}  // namespace backend
