# Writes INPUT (a PEM bundle) into OUTPUT as a C++ byte array.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include \"webdav_roots.h\"

namespace brisklist::webdav {
namespace {
const unsigned char kRoots[] = {
${bytes}
};
}  // namespace

std::string_view builtin_root_certificates() {
    return std::string_view(reinterpret_cast<const char*>(kRoots), ${byte_count});
}

}  // namespace brisklist::webdav
")
