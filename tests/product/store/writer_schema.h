// The tables the store tests and their writer process share: both sides migrate the
// same database, so they must agree on its steps.
#pragma once

#include <vector>

#include "product/store/store.h"

namespace writer_schema {

inline const char* const kName = "writer_test";

inline const std::vector<kystore::Migration> kSteps = {
    {1,
     "CREATE TABLE batch_row(batch INTEGER NOT NULL, item INTEGER NOT NULL, payload TEXT,"
     " PRIMARY KEY(batch, item));"
     "CREATE TABLE counter(id INTEGER PRIMARY KEY, value INTEGER NOT NULL);"
     "INSERT INTO counter(id, value) VALUES(1, 0);",
     nullptr},
};

}  // namespace writer_schema
