// The bounds on every statement the pages send to the database (shell::SqlBounds),
// set just above what the pages themselves need.
#pragma once

#include "shell/sql_pool.h"

namespace brisklist {

shell::SqlBounds database_bounds();

}  // namespace brisklist
