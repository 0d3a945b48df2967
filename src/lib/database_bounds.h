// The bounds on every statement the pages send to the database (shell::SqlBounds),
// set just above what the pages themselves need.
#pragma once

#include <string>
#include <vector>

#include "shell/sql_pool.h"

namespace brisklist {

shell::SqlBounds database_bounds();

// The statements with which the pages make and migrate their schema, in order.
std::vector<std::string> schema_statements();

}  // namespace brisklist
