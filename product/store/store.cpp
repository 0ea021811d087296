/*
 * Wraps one SQLite connection per Store behind a recursive mutex, with a cache of prepared
 * statements keyed by SQL text, and converts between SQLite column types and Value. Single
 * statements go through Impl::Run, which takes a statement from the cache, binds it, steps it to
 * the end and resets it; text with several statements goes through Impl::ExecScript. A Transaction
 * holds the mutex for its whole life and raises Impl::depth, so the outermost one issues BEGIN
 * IMMEDIATE and nested ones on the same thread become savepoints named by depth; Store::Exec reads
 * depth to join an open transaction. Open comes first: it creates the file, switches to WAL and
 * creates the shared tables, while DataDir and DefaultPath choose where the file lives.
 */
#include "product/store/store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace kystore {

// ---- Value ----

std::int64_t Value::AsInt() const {
    // Real truncates toward zero (2.9 gives 2); text is parsed as a base-10 prefix, so "12abc"
    // gives 12 and "abc" gives 0; Null and Blob reach the default and give 0.
    switch (m_type) {
        case Type::Int:
            return m_int;
        case Type::Real:
            return static_cast<std::int64_t>(m_real);
        case Type::Text:
            return std::strtoll(m_bytes.c_str(), nullptr, 10);
        default:
            return 0;
    }
}

// Text goes through strtod, so "3.5kg" gives 3.5; Null and Blob give 0.
double Value::AsReal() const {
    switch (m_type) {
        case Type::Int:
            return static_cast<double>(m_int);
        case Type::Real:
            return m_real;
        case Type::Text:
            return std::strtod(m_bytes.c_str(), nullptr);
        default:
            return 0;
    }
}

// Real uses std::to_string, which prints six decimals (2.5 becomes "2.500000"); Blob returns its
// raw bytes unchanged; Null gives an empty string.
std::string Value::AsText() const {
    switch (m_type) {
        case Type::Int:
            return std::to_string(m_int);
        case Type::Real:
            return std::to_string(m_real);
        case Type::Text:
        case Type::Blob:
            return m_bytes;
        default:
            return std::string();
    }
}

// Text and Blob share m_bytes, so both copy those bytes directly; numbers become the bytes of
// their AsText form and Null an empty blob.
Blob Value::AsBlob() const {
    if (m_type == Type::Text || m_type == Type::Blob) {
        return Blob(m_bytes.begin(), m_bytes.end());
    }
    std::string t = AsText();
    return Blob(t.begin(), t.end());
}

// ---- connection ----

struct Store::Impl {
    sqlite3* db = nullptr;
    // Recursive so that a thread inside a Transaction can still call Store methods, which lock it
    // again.
    std::recursive_mutex mutex;
    int depth = 0;  // open transactions of the thread holding `mutex`
    // Keyed by exact SQL text; each entry stays prepared until ~Impl finalizes it, so two
    // spellings of one query take two entries.
    std::map<std::string, sqlite3_stmt*> statements;

    // Statements are finalized before the connection is closed, so sqlite3_close_v2 does not have
    // to keep the connection alive for them.
    ~Impl() {
        for (auto& s : statements) {
            sqlite3_finalize(s.second);
        }
        if (db) {
            sqlite3_close_v2(db);
        }
    }

    // Prefers the connection's own message and uses sqlite3_errstr of the code only when there is
    // no handle; once Open has turned extended codes on, the code kept in Error is the extended
    // one.
    [[noreturn]] void Fail(const std::string& what, int rc) {
        std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        throw Error(msg, rc);
    }

    // Statements are prepared once per connection and reused.
    sqlite3_stmt* Prepare(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        // The length counts the terminating nul that c_str provides; only the first statement of
        // sql is prepared and the rest is ignored, so text with several statements belongs in
        // ExecScript.
        int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            Fail("prepare \"" + sql + "\"", rc);
        }
        // Text holding only whitespace or comments prepares without error but yields no statement;
        // it is refused rather than cached as null.
        if (!stmt) {
            throw Error("prepare \"" + sql + "\": empty statement", -1);
        }
        statements.emplace(sql, stmt);
        return stmt;
    }

    void Bind(sqlite3_stmt* stmt, const Params& params, const std::string& sql) {
        // A count mismatch throws before anything is bound, e.g. one value for "WHERE owner = ?
        // AND key = ?".
        if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt)) {
            throw Error("\"" + sql + "\" takes " +
                            std::to_string(sqlite3_bind_parameter_count(stmt)) + " parameters, " +
                            std::to_string(params.size()) + " given",
                        -1);
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            // SQLite numbers parameters from 1, so Params[0] binds to ?1.
            int index = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            switch (v.GetType()) {
                case Value::Type::Null:
                    rc = sqlite3_bind_null(stmt, index);
                    break;
                case Value::Type::Int:
                    rc = sqlite3_bind_int64(stmt, index, v.AsInt());
                    break;
                case Value::Type::Real:
                    rc = sqlite3_bind_double(stmt, index, v.AsReal());
                    break;
                case Value::Type::Text: {
                    std::string t = v.AsText();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t and
                    // b are locals that die at the end of their case while the binding lasts until
                    // Run clears it.
                    rc = sqlite3_bind_text64(stmt, index, t.data(), t.size(), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
                    break;
                }
                case Value::Type::Blob: {
                    Blob b = v.AsBlob();
                    rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
                    break;
                }
            }
            if (rc != SQLITE_OK) {
                Fail("bind \"" + sql + "\"", rc);
            }
        }
    }

    // Pointers from SQLite stay valid only until the next step or reset, so text and blob bytes
    // are copied into the Value here; a NULL column becomes a Null Value.
    static Value Column(sqlite3_stmt* stmt, int i) {
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
            case SQLITE_FLOAT:
                return Value(sqlite3_column_double(stmt, i));
            case SQLITE_TEXT: {
                const unsigned char* p = sqlite3_column_text(stmt, i);
                int n = sqlite3_column_bytes(stmt, i);
                return Value(std::string(reinterpret_cast<const char*>(p), n));
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
                int n = sqlite3_column_bytes(stmt, i);
                return Value(Blob(p, p + n));
            }
            default:
                return Value();
        }
    }

    // Runs one statement to its end; collects rows when `rows` is given.
    int Run(const std::string& sql, const Params& params, std::vector<Row>* rows) {
        // The statement comes from the cache, so it must go back reset and unbound on every way
        // out, including the throw from Fail; the Reset guard's destructor does that.
        sqlite3_stmt* stmt = Prepare(sql);
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{stmt};
        Bind(stmt, params, sql);
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                break;
            }
            // SQLITE_BUSY and every other error throw here; rows collected so far stay in *rows.
            if (rc != SQLITE_ROW) {
                Fail("run \"" + sql + "\"", rc);
            }
            if (rows) {
                int n = sqlite3_column_count(stmt);
                std::vector<Value> values;
                values.reserve(n);
                for (int i = 0; i < n; ++i) {
                    values.push_back(Column(stmt, i));
                }
                rows->emplace_back(std::move(values));
            }
        }
        // sqlite3_changes counts the rows of the connection's most recent INSERT, UPDATE or
        // DELETE, so after a SELECT it still reports that earlier write; query callers ignore the
        // result.
        return sqlite3_changes(db);
    }

    // Runs every statement in sql in turn, without parameters; SQLite's error text is copied into
    // the message before it is freed.
    void ExecScript(const std::string& sql, const std::string& what) {
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = what + ": " + (err ? err : sqlite3_errstr(rc));
            sqlite3_free(err);
            throw Error(msg, rc);
        }
    }
};

namespace {

// IF NOT EXISTS lets every Open run this, whether the file is new or not; store_kv's value column
// has no declared type, so it keeps whatever type was bound.
const char* const kStoreTables =
    "CREATE TABLE IF NOT EXISTS store_schema(owner TEXT PRIMARY KEY, version INTEGER NOT NULL,"
    " updated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS store_kv(owner TEXT NOT NULL, key TEXT NOT NULL, value,"
    " updated INTEGER NOT NULL, PRIMARY KEY(owner, key));";

// Whole seconds of the system clock, written into the updated columns.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Store::Store(std::string path, std::unique_ptr<Impl> impl)
    : m_path(std::move(path)), m_impl(std::move(impl)) {}

Store::~Store() = default;

// Taking the mutex makes the change wait until another thread's open transaction has ended.
void Store::SetBusyTimeout(int milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3_busy_timeout(m_impl->db, milliseconds);
}

std::shared_ptr<Store> Store::Open(const std::string& path, const Options& options) {
    // Create the file ourselves so that it (and the -wal and -shm files, which
    // SQLite gives the same mode) is private to the owner. Only when it is new:
    // closing a descriptor of a database file drops every POSIX lock this process
    // holds on it, so a store already open here would look unused to the others,
    // and the next one to close would take the write-ahead log from under it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // With O_EXCL the open succeeds only for a new file, which is closed at once; EEXIST means a
    // file is already there, and it is left alone. A symbolic link at path also gives EEXIST and
    // is then refused by SQLITE_OPEN_NOFOLLOW below; other errors throw.
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw Error("open store " + path + ": " + std::strerror(errno), -1);
    }

    auto impl = std::make_unique<Impl>();
    // Without SQLITE_OPEN_CREATE the file made above must exist. On failure sqlite3_open_v2 can
    // still leave a handle in db, which ~Impl closes when impl goes out of scope.
    int rc = sqlite3_open_v2(path.c_str(), &impl->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK) {
        impl->Fail("open store " + path, rc);
    }
    // Extended codes are on from here, which is why the retry loop masks Code() with 0xff.
    sqlite3_extended_result_codes(impl->db, 1);
    sqlite3_busy_timeout(impl->db, options.busyTimeoutMs);

    // Switching to WAL needs a moment alone with the file; a process opening the
    // store at the same time can make it busy beyond the busy handler.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.busyTimeoutMs);
    for (;;) {
        std::vector<Row> rows;
        try {
            impl->Run("PRAGMA journal_mode=WAL", {}, &rows);
            if (!rows.empty() && rows[0].Text(0) == "wal") {
                break;
            }
            throw Error("store " + path + " refuses WAL mode", -1);
        } catch (const Error& e) {
            // The low byte of an extended code is its primary code. An Error of this layer has
            // code -1, whose low byte 255 matches neither, so the "refuses WAL mode" error is
            // rethrown at once.
            if ((e.Code() & 0xff) != SQLITE_BUSY && (e.Code() & 0xff) != SQLITE_LOCKED) {
                throw;
            }
            // The deadline reuses busyTimeoutMs: with the default of 15000 it retries every 20 ms
            // for about 15 seconds before the busy error is rethrown.
            if (std::chrono::steady_clock::now() > deadline) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    impl->ExecScript("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", "configure store");

    // Created with new rather than make_shared because the constructor is private.
    std::shared_ptr<Store> store(new Store(path, std::move(impl)));
    {
        // The tables are created under BEGIN IMMEDIATE, so processes opening at once take turns;
        // if this throws, tx rolls back and the store is released along with the exception.
        Transaction tx(*store);
        store->m_impl->ExecScript(kStoreTables, "create store tables");
        tx.Commit();
    }
    return store;
}

int Store::SchemaVersion(const std::string& owner) {
    auto row = QueryRow("SELECT version FROM store_schema WHERE owner = ?", {owner});
    // A missing row gives 0, the same as for an owner that never migrated.
    return row ? static_cast<int>(row->Int(0)) : 0;
}

void Store::Migrate(const std::string& owner, const std::vector<Migration>& steps) {
    // Versions must rise strictly from at least 1: since last starts at 0, a first version of 0
    // throws, as does {1, 3, 3}. After the loop last is the highest version, or 0 for an empty
    // list.
    int last = 0;
    for (const Migration& m : steps) {
        if (m.version <= last) {
            throw Error("migrations of " + owner + " must have rising versions from 1", -1);
        }
        last = m.version;
    }
    // BEGIN IMMEDIATE takes the write lock before the version is read, so a second process waits
    // here, then reads the version the first one committed and finds nothing to apply. Inside a
    // caller's transaction this becomes a savepoint.
    Transaction tx(*this);
    auto row = tx.QueryRow("SELECT version FROM store_schema WHERE owner = ?", {owner});
    int current = row ? static_cast<int>(row->Int(0)) : 0;
    if (current > last) {
        throw Error("schema of " + owner + " is version " + std::to_string(current) +
                        ", newer than this program's " + std::to_string(last),
                    -1);
    }
    if (current == last) {
        return;  // nothing to do; the destructor ends the transaction
    }
    // Only steps above the recorded version run, in list order: with steps 1, 2 and 3 and version
    // 1 recorded, 2 and then 3 run and 3 is recorded. A throw from sql or apply leaves tx
    // uncommitted and rolls every step back.
    for (const Migration& m : steps) {
        if (m.version <= current) {
            continue;
        }
        if (!m.sql.empty()) {
            m_impl->ExecScript(m.sql, "migrate " + owner + " to " + std::to_string(m.version));
        }
        if (m.apply) {
            m.apply(tx);
        }
    }
    tx.Exec(
        "INSERT INTO store_schema(owner, version, updated) VALUES(?, ?, ?)"
        " ON CONFLICT(owner) DO UPDATE SET version = excluded.version, updated = excluded.updated",
        {owner, last, Now()});
    tx.Commit();
}

int Store::Exec(const std::string& sql, const Params& params) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    // depth is nonzero only while a thread holds a Transaction, and that thread holds mutex, so
    // after taking the lock a nonzero depth means this thread's own transaction, which the
    // statement joins.
    if (m_impl->depth > 0) {
        return m_impl->Run(sql, params, nullptr);
    }
    Transaction tx(*this);
    int changes = tx.Exec(sql, params);
    tx.Commit();
    return changes;
}

// Queries open no transaction: each runs as its own read, or inside this thread's open
// transaction.
std::vector<Row> Store::Query(const std::string& sql, const Params& params) {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    std::vector<Row> rows;
    m_impl->Run(sql, params, &rows);
    return rows;
}

// The whole query runs, and only the first row is kept.
std::optional<Row> Store::QueryRow(const std::string& sql, const Params& params) {
    auto rows = Query(sql, params);
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

void Store::PutValue(const std::string& owner, const std::string& key, const Value& value) {
    Exec(
        "INSERT INTO store_kv(owner, key, value, updated) VALUES(?, ?, ?, ?)"
        " ON CONFLICT(owner, key) DO UPDATE SET value = excluded.value, updated = excluded.updated",
        {owner, key, value, Now()});
}

// A key stored with a null value gives a Value of type Null, not std::nullopt.
std::optional<Value> Store::GetValue(const std::string& owner, const std::string& key) {
    auto row = QueryRow("SELECT value FROM store_kv WHERE owner = ? AND key = ?", {owner, key});
    if (!row) {
        return std::nullopt;
    }
    return (*row)[0];
}

// Removing a missing key changes nothing and does not throw.
void Store::RemoveValue(const std::string& owner, const std::string& key) {
    Exec("DELETE FROM store_kv WHERE owner = ? AND key = ?", {owner, key});
}

// Each finding is one row, and the rows are joined with newlines; a sound database gives the
// single row "ok".
std::string Store::IntegrityCheck() {
    std::string out;
    for (const Row& r : Query("PRAGMA integrity_check")) {
        if (!out.empty()) {
            out += "\n";
        }
        out += r.Text(0);
    }
    return out;
}

// ---- Transaction ----

Transaction::Transaction(Store& store) : m_store(store) {
    // The lock is taken before depth is read and held until the destructor, so depth and the
    // savepoint names belong to this thread alone.
    Store::Impl& impl = *m_store.m_impl;
    impl.mutex.lock();
    m_depth = impl.depth;
    try {
        if (m_depth == 0) {
            // The outermost level begins a transaction; a nested level opens a savepoint named
            // after the depth it starts at, so the first nested one is sp1 and the next sp2.
            impl.Run("BEGIN IMMEDIATE", {}, nullptr);
        } else {
            impl.ExecScript("SAVEPOINT sp" + std::to_string(m_depth), "open savepoint");
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the lock is released here; depth
        // has not been raised yet.
        impl.mutex.unlock();
        throw;
    }
    impl.depth = m_depth + 1;
}

Transaction::~Transaction() {
    Store::Impl& impl = *m_store.m_impl;
    if (!m_done) {
        // A failed statement may already have rolled the transaction back; then
        // these fail harmlessly.
        if (m_depth == 0) {
            sqlite3_exec(impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            std::string sp = "sp" + std::to_string(m_depth);
            // ROLLBACK TO undoes the savepoint's work but leaves the savepoint open, so RELEASE
            // follows to remove it; errors are ignored, as a destructor must not throw.
            sqlite3_exec(impl.db, ("ROLLBACK TO " + sp + "; RELEASE " + sp).c_str(), nullptr,
                         nullptr, nullptr);
        }
    }
    // Restoring depth before unlocking lets the enclosing Transaction, or the next one on any
    // thread, see the right level.
    impl.depth = m_depth;
    impl.mutex.unlock();
}

int Transaction::Exec(const std::string& sql, const Params& params) {
    // There is no locking here, because the constructor's lock is held for the whole life of the
    // Transaction.
    return m_store.m_impl->Run(sql, params, nullptr);
}

std::vector<Row> Transaction::Query(const std::string& sql, const Params& params) {
    std::vector<Row> rows;
    m_store.m_impl->Run(sql, params, &rows);
    return rows;
}

std::optional<Row> Transaction::QueryRow(const std::string& sql, const Params& params) {
    auto rows = Query(sql, params);
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

std::int64_t Transaction::LastInsertId() const {
    // The rowid of the connection's most recent successful INSERT, which belongs to this
    // transaction while it holds the lock.
    return sqlite3_last_insert_rowid(m_store.m_impl->db);
}

void Transaction::Commit() {
    // A second Commit throws. If COMMIT or RELEASE fails, m_done stays false and the destructor
    // rolls back.
    if (m_done) {
        throw Error("transaction already ended", -1);
    }
    Store::Impl& impl = *m_store.m_impl;
    if (m_depth == 0) {
        impl.Run("COMMIT", {}, nullptr);
    } else {
        impl.ExecScript("RELEASE sp" + std::to_string(m_depth), "release savepoint");
    }
    m_done = true;
}

// ---- where the data lives ----

namespace {

// Asks dladdr which loaded object contains anchor, resolves that object's path with realpath and
// returns its directory, or "/" when the file sits at the root.
std::string ModuleDir(const void* anchor) {
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname) {
        throw Error("cannot tell which module holds the store code", -1);
    }
    std::string file;
    // For the main program dladdr reports argv[0], which may be relative to a
    // directory we have since left.
    Dl_info mainInfo{};
    // AT_PHDR points at the main program's program headers; if dladdr reports the same load base
    // for them as for anchor, the anchor lies in the executable, and /proc/self/exe gives its
    // absolute path.
    const void* mainPhdr = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    if (mainPhdr && dladdr(mainPhdr, &mainInfo) && mainInfo.dli_fbase == info.dli_fbase) {
        file = "/proc/self/exe";
    } else {
        file = info.dli_fname;
    }
    char resolved[PATH_MAX];
    if (!realpath(file.c_str(), resolved)) {
        throw Error("resolve " + file + ": " + std::strerror(errno), -1);
    }
    std::string path(resolved);
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates each prefix in turn, each with mode 0700: for "/a/b/c" it makes "/a", "/a/b" and
// "/a/b/c", and existing ones are accepted. Searching from pos + 1 skips a leading slash; an empty
// dir creates nothing and fails the check below.
void MakeDirs(const std::string& dir) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw Error("create " + partial + ": " + std::strerror(errno), -1);
        }
    }
    // The final stat rejects a path that exists but is not a directory, which mkdir's EEXIST would
    // otherwise hide.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw Error(dir + " is not a directory", -1);
    }
}

}  // namespace

std::string DataDir(const void* anchor) {
    std::string dir;
    const char* env = std::getenv("KY_DATA_DIR");
    // An empty KY_DATA_DIR counts as unset.
    if (env && *env) {
        dir = env;
    } else {
        dir = ModuleDir(anchor ? anchor : reinterpret_cast<const void*>(&DataDir)) + "/data";
    }
    // Trailing slashes are dropped, so "/srv/ky/" becomes "/srv/ky" while "/" stays as it is;
    // DefaultPath appends "/product.db" to the result.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    MakeDirs(dir);
    return dir;
}

std::string DefaultPath(const void* anchor) {
    return DataDir(anchor ? anchor : reinterpret_cast<const void*>(&DataDir)) + "/product.db";
}

}  // namespace kystore
