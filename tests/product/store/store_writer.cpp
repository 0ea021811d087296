// Child process of the store tests.
//   store_writer batches DB     commits batches of rows forever, printing the number
//                               of each batch once it is committed
//   store_writer increment DB N adds 1 to a shared counter N times, one transaction each
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "product/store/store.h"
#include "tests/product/store/writer_schema.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    try {
        auto store = kystore::Store::Open(argv[2]);
        store->Migrate(writer_schema::kName, writer_schema::kSteps);
        if (std::strcmp(argv[1], "batches") == 0) {
            const std::string payload(200, 'x');
            // Go on from the last committed batch of an earlier, killed run.
            long long first = store->QueryRow("SELECT value FROM counter WHERE id = 1")->Int(0) + 1;
            for (long long batch = first;; ++batch) {
                kystore::Transaction tx(*store);
                for (int item = 0; item < 50; ++item)
                    tx.Exec("INSERT INTO batch_row(batch, item, payload) VALUES(?, ?, ?)",
                            {batch, item, payload});
                tx.Exec("UPDATE counter SET value = ? WHERE id = 1", {batch});
                tx.Commit();
                std::printf("%lld\n", batch);
                std::fflush(stdout);
            }
        }
        if (std::strcmp(argv[1], "increment") == 0 && argc > 3) {
            int n = std::atoi(argv[3]);
            for (int i = 0; i < n; ++i) {
                kystore::Transaction tx(*store);
                auto row = tx.QueryRow("SELECT value FROM counter WHERE id = 1");
                tx.Exec("UPDATE counter SET value = ? WHERE id = 1", {row->Int(0) + 1});
                tx.Commit();
            }
            return 0;
        }
    } catch (const kystore::Error& e) {
        std::fprintf(stderr, "store_writer: %s\n", e.what());
        return 1;
    }
    return 2;
}
