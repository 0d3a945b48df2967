# Writes the certificates of INPUT_DIR (one PEM file each, "*.crt", taken in
# name order) into OUTPUT as one C++ byte array of concatenated PEM text.
file(GLOB certificates LIST_DIRECTORIES false "${INPUT_DIR}/*.crt")
list(SORT certificates)
list(LENGTH certificates certificate_count)
if(certificate_count EQUAL 0)
  message(FATAL_ERROR "No root certificates in ${INPUT_DIR}")
endif()
set(hex "")
foreach(certificate IN LISTS certificates)
  file(READ "${certificate}" one HEX)
  # Every file ends its PEM block with a line break, so the blocks never run together.
  if(NOT one MATCHES "0a$")
    string(APPEND one "0a")
  endif()
  string(APPEND hex "${one}")
endforeach()
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from the ${certificate_count} certificates in ${INPUT_DIR}; do not edit.
#include \"lib/http/roots.h\"

namespace brisklist::http {
namespace {
const unsigned char kRoots[] = {
${bytes}
};
}  // namespace

std::string_view builtin_root_certificates() {
    return std::string_view(reinterpret_cast<const char*>(kRoots), ${byte_count});
}

}  // namespace brisklist::http
")
