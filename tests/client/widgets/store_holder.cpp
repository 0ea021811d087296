// Child process of the settings pages' tests: takes the product store's write lock
// (as another writer would) and keeps it until its standard input closes.
//   settings_store_holder    prints "held" once the lock is taken
#include <cstdio>

#include "product/store/store.h"

int main() {
    try {
        auto store = kystore::Store::Open(kystore::DefaultPath());
        kystore::Transaction hold(*store);
        std::puts("held");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    } catch (const kystore::Error& e) {
        std::fprintf(stderr, "store holder: %s\n", e.what());
        return 1;
    }
    return 0;
}
