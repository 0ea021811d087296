// The product store: one SQLite database in data/ of the program's directory,
// shared by the product libraries and tools, from several threads and processes.
//
// Rules the API enforces:
// - WAL journal, synchronous=FULL: a committed write survives a crash of the
//   writer (SIGKILL included) and readers never block the writer.
// - Every write runs in a transaction (BEGIN IMMEDIATE, so a writer waits for the
//   write lock up front instead of failing half-way); a busy time-out lets several
//   processes take turns.
// - Values only ever reach SQL as bound parameters (?1, ?2, ... in `Params` order).
// - Each library owns its own tables and creates them through `Migrate` with its
//   own owner name and an ordered list of steps; the versions applied are recorded
//   in the table "store_schema" (owner, version).
// - `store_kv` is a small shared table of named values per owner, for single values
//   that do not deserve a table of their own (see the keys at the end).
//
// Usage:
//   auto store = kystore::Store::Open(kystore::DefaultPath());
//   store->Migrate("trust", {{1, "CREATE TABLE trust_path(path TEXT PRIMARY KEY, added
//   INTEGER)"}});
//   {
//       kystore::Transaction tx(*store);
//       tx.Exec("INSERT INTO trust_path(path, added) VALUES(?, ?)", {path, now});
//       tx.Commit();                       // without Commit the destructor rolls back
//   }
//   for (const kystore::Row& r : store->Query("SELECT path FROM trust_path")) use(r.Text(0));
//
// One `Store` may be shared by every thread of a process: calls on it are
// serialised, and a `Transaction` keeps the connection to its thread until it ends
// (other threads wait). A `Transaction` opened while the same thread already holds
// one becomes a savepoint inside it. Errors throw `kystore::Error`; callers that
// sit behind a C ABI catch it there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kystore {

class Error : public std::runtime_error {
public:
    Error(const std::string& what, int code) : std::runtime_error(what), m_code(code) {}
    // SQLite's extended result code, or -1 for errors of this layer.
    int Code() const { return m_code; }

private:
    int m_code;
};

using Blob = std::vector<std::uint8_t>;

// One SQL value: null, integer, real, text (UTF-8) or blob.
class Value {
public:
    enum class Type { Null, Int, Real, Text, Blob };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : m_type(Type::Int), m_int(v) {}
    Value(unsigned v) : m_type(Type::Int), m_int(v) {}
    Value(long v) : m_type(Type::Int), m_int(v) {}
    Value(long long v) : m_type(Type::Int), m_int(v) {}
    Value(unsigned long v) : m_type(Type::Int), m_int(static_cast<std::int64_t>(v)) {}
    Value(unsigned long long v) : m_type(Type::Int), m_int(static_cast<std::int64_t>(v)) {}
    Value(bool v) : m_type(Type::Int), m_int(v ? 1 : 0) {}
    Value(double v) : m_type(Type::Real), m_real(v) {}
    Value(const char* v) : m_type(Type::Text), m_bytes(v ? v : "") {}
    Value(std::string v) : m_type(Type::Text), m_bytes(std::move(v)) {}
    Value(const Blob& v) : m_type(Type::Blob), m_bytes(v.begin(), v.end()) {}

    Type GetType() const { return m_type; }
    bool IsNull() const { return m_type == Type::Null; }
    // Conversions follow SQLite's: text "12" is 12, null is 0 or "".
    std::int64_t AsInt() const;
    double AsReal() const;
    std::string AsText() const;
    Blob AsBlob() const;

private:
    Type m_type = Type::Null;
    std::int64_t m_int = 0;
    double m_real = 0;
    std::string m_bytes;  // text or blob bytes
};

using Params = std::vector<Value>;

class Row {
public:
    explicit Row(std::vector<Value> values) : m_values(std::move(values)) {}
    std::size_t Size() const { return m_values.size(); }
    const Value& operator[](std::size_t i) const { return m_values.at(i); }
    bool IsNull(std::size_t i) const { return m_values.at(i).IsNull(); }
    std::int64_t Int(std::size_t i) const { return m_values.at(i).AsInt(); }
    std::string Text(std::size_t i) const { return m_values.at(i).AsText(); }

private:
    std::vector<Value> m_values;
};

class Transaction;

// One step of an owner's schema. `sql` (may hold several statements) runs first,
// then `apply` if set, both inside the migration's transaction.
struct Migration {
    int version;
    std::string sql;
    std::function<void(Transaction&)> apply;
};

struct Options {
    int busyTimeoutMs = 15000;  // how long to wait for another writer
};

class Store {
public:
    // Opens (creating it 0600 if missing) the database at `path`; its folder must
    // exist. A symbolic link at `path` is refused. Throws `Error`.
    static std::shared_ptr<Store> Open(const std::string& path, const Options& options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Path() const { return m_path; }

    // How long a write waits for another writer before it fails, from now on.
    void SetBusyTimeout(int milliseconds);

    // Applies, in one transaction, the steps of `owner` newer than its recorded
    // version, and records the last one. Safe when several processes open the
    // store at once: exactly one applies each step. A recorded version newer than
    // every step given throws (the store was written by a newer program).
    void Migrate(const std::string& owner, const std::vector<Migration>& steps);
    // 0 when the owner has no schema yet.
    int SchemaVersion(const std::string& owner);

    // One statement in its own transaction (or in the calling thread's open one);
    // returns the number of rows changed.
    int Exec(const std::string& sql, const Params& params = {});
    std::vector<Row> Query(const std::string& sql, const Params& params = {});
    std::optional<Row> QueryRow(const std::string& sql, const Params& params = {});

    // Named values in store_kv. A missing key gives std::nullopt.
    void PutValue(const std::string& owner, const std::string& key, const Value& value);
    std::optional<Value> GetValue(const std::string& owner, const std::string& key);
    void RemoveValue(const std::string& owner, const std::string& key);

    // "ok" when PRAGMA integrity_check finds nothing wrong, else its findings.
    std::string IntegrityCheck();

    struct Impl;

private:
    friend class Transaction;
    Store(std::string path, std::unique_ptr<Impl> impl);
    std::string m_path;
    std::unique_ptr<Impl> m_impl;
};

// Scope guard of a write transaction: BEGIN IMMEDIATE at construction (a
// SAVEPOINT when the thread already has one open), COMMIT at `Commit`, ROLLBACK
// when it ends without `Commit` (an exception included).
class Transaction {
public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Exec(const std::string& sql, const Params& params = {});
    std::vector<Row> Query(const std::string& sql, const Params& params = {});
    std::optional<Row> QueryRow(const std::string& sql, const Params& params = {});
    std::int64_t LastInsertId() const;
    void Commit();

private:
    Store& m_store;
    int m_depth;
    bool m_done = false;
};

// The folder of the product's data: $KY_DATA_DIR when set, else data/ beside the
// module (executable or .so) that contains `anchor` (by default the module this
// store code is linked into). Created (0700) when missing. Throws `Error`.
std::string DataDir(const void* anchor = nullptr);
// DataDir(anchor) + "/product.db".
std::string DefaultPath(const void* anchor = nullptr);

// store_kv keys shared between libraries.
// The scan adapter records its facts under this owner; the settings library reads
// them: the virus definition version (text) and the numbers of undealt and dealt
// threats (integers) that the home page shows.
inline constexpr const char* kScanAdapterOwner = "scan_adapter";
inline constexpr const char* kSignatureVersionKey = "signature_version";
inline constexpr const char* kUndealtThreatsKey = "threats_undealt";
inline constexpr const char* kDealtThreatsKey = "threats_dealt";

}  // namespace kystore
