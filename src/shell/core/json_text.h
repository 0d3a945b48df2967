// Replies as JSON text in plain ASCII: every character beyond ASCII is a \u
// escape. The reply becomes a page string in the shell, and WebKit makes one from
// ASCII bytes about seven times faster than from UTF-8 with other characters in
// it (1 MB: 0.6 ms against 4.5 ms); an ASCII string also stays one byte per
// character on its way to the web process. Chinese text grows from 3 bytes to 6
// per character, a replaced invalid byte from 1 to 6.
//
// Large replies are written where their work ran (a worker, a connection's
// thread) and reach the main thread as ready text: the main thread only hands the
// bytes to WebKit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace shell {

// A command's answer already written as JSON text, handed to the page as it is.
struct JsonText {
  std::string text;
};

// `value` as reply text.
std::string json_text(const Json& value);

// Appends `text` as a JSON string literal, quotes included. Text that is not valid
// UTF-8 has U+FFFD in place of its invalid bytes.
void append_json_string(std::string& out, const char* text, std::size_t size);

// The size in bytes of json_text(value), or nothing once it passes `max_bytes`:
// counted as written, never kept, and given up at the first byte past the bound,
// so a huge value costs no more than the bound.
std::optional<std::size_t> json_text_size_within(const Json& value, std::size_t max_bytes);

// Appends `text` as the inside of a JSON string literal, without its quotes: a
// long text escaped piece by piece as it is read, each piece ending where a
// character ends. Invalid UTF-8 has U+FFFD in place of its invalid bytes.
void append_json_string_part(std::string& out, std::string_view text);

// The size in bytes of what append_json_string writes for `text`: the size of the
// reply that carries it to the page, counted without writing it.
std::size_t json_string_size(std::string_view text);

// `text` as a JSON string literal, or nothing when that would take more than
// `max_bytes` (told before any of it is written).
std::optional<JsonText> json_string_within(std::string_view text, std::size_t max_bytes);

// JSON read from a page, nested at most `max_depth` arrays and objects deep. The
// library reads any depth without recursion, but copies, compares and writes a
// value by recursion, one stack frame a level: a request of a few hundred KB can
// nest deeper than the stack holds. So a value is refused as it is read, at the
// first level past the bound, before any of it is kept.
enum class JsonReading { Read, NotJson, TooDeep };
JsonReading read_json_within_depth(std::string_view text, std::size_t max_depth, Json& value);

}  // namespace shell
