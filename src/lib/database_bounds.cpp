#include "lib/database_bounds.h"

#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace brisklist {

std::vector<std::string> schema_statements() {
  static constexpr const char* kStatements[] = {
#include "schema_statements.inc"
  };
  return {std::begin(kStatements), std::end(kStatements)};
}

shell::SqlBounds database_bounds() {
  shell::SqlBounds bounds;
  // One text or row. The largest value the pages store is an image of at most
  // 10 MiB as a data URL: 4 * ceil(10485760 / 3) = 13,981,016 base64 characters and
  // a short prefix. An images row may hold it twice (the thumbnail is the picture
  // itself when it cannot be made smaller): about 28 MB.
  bounds.max_length = 32 << 20;
  // The longest statements are the whole-table ones: emptying a recycle bin of
  // 10,000 of 20,000 tasks with 2,000 images (every deleted task has the images
  // table searched for its pictures) took 1.5 s, reading 50,000 tasks 0.1 s; on a
  // machine ten times slower 15 s and 1 s. A minute is four times that.
  bounds.cpu = std::chrono::seconds(60);
  // A select's answer: 10,000 tasks are 1.1 MB. A backup's export reads the
  // pictures a few at a time, never the whole table at once.
  bounds.reply_bytes = std::size_t(256) << 20;
  // The schema changes only through the pages' own statements, listed from their
  // source at build time: the schema text's and every migration's.
  bounds.schema_statements = schema_statements();
  return bounds;
}

}  // namespace brisklist
