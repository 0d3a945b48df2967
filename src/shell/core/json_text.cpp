#include "shell/json_text.h"

#include <glib.h>

#include <memory>

namespace shell {
namespace {

// Walks valid UTF-8 as the pieces of its literal (without the quotes): runs of
// bytes that stand for themselves, two-byte escapes and \u escapes. Writing and
// counting share it, so a size counted is the size written.
template <class Sink>
void walk_literal(const char* text, std::size_t size, Sink& sink) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t run = 0;  // start of the bytes not yet passed on
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    sink.run(text + run, i - run);
    if (c >= 0x80) {
      // A whole sequence as one code point, beyond U+FFFF as a surrogate pair.
      const gunichar code = g_utf8_get_char(text + i);
      i += std::size_t(g_utf8_skip[c]) - 1;
      if (code > 0xFFFF) {
        sink.escape(0xD800 + ((code - 0x10000) >> 10));
        sink.escape(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        sink.escape(code);
      }
      run = i + 1;
      continue;
    }
    run = i + 1;
    switch (c) {
      case '"': sink.pair('"'); break;
      case '\\': sink.pair('\\'); break;
      case '\n': sink.pair('n'); break;
      case '\r': sink.pair('r'); break;
      case '\t': sink.pair('t'); break;
      default: sink.escape(c);
    }
  }
  sink.run(text + run, size - run);
}

struct Writer {
  std::string& out;
  void run(const char* from, std::size_t n) { out.append(from, n); }
  void pair(char c) {
    out += '\\';
    out += c;
  }
  void escape(unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    out += kHex[(unit >> 12) & 15];
    out += kHex[(unit >> 8) & 15];
    out += kHex[(unit >> 4) & 15];
    out += kHex[unit & 15];
  }
};

struct Counter {
  std::size_t size = 0;
  void run(const char*, std::size_t n) { size += n; }
  void pair(char) { size += 2; }
  void escape(unsigned) { size += 6; }
};

bool valid_utf8(const char* text, std::size_t size) { return g_utf8_validate(text, gssize(size), nullptr); }

// Text with invalid bytes is rare (a database row written by other means): the
// JSON library's replacement is good enough for it.
std::string replaced_literal(const char* text, std::size_t size) {
  return Json(std::string(text, size)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The library's writer fed to a counter: what json_text writes, counted and let go.
class BoundedCount : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  struct Passed {};
  explicit BoundedCount(std::size_t max) : max_(max) {}
  void write_character(char) override { add(1); }
  void write_characters(const char*, std::size_t n) override { add(n); }
  std::size_t size() const { return size_; }

 private:
  void add(std::size_t n) {
    if (n > max_ - size_) throw Passed{};
    size_ += n;
  }
  std::size_t max_;
  std::size_t size_ = 0;
};

}  // namespace

std::string json_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

std::optional<std::size_t> json_text_size_within(const Json& value, std::size_t max_bytes) {
  auto count = std::make_shared<BoundedCount>(max_bytes);
  nlohmann::detail::serializer<Json> writer(count, ' ', Json::error_handler_t::replace);
  try {
    writer.dump(value, false, true, 0);
  } catch (const BoundedCount::Passed&) {
    return std::nullopt;
  }
  return count->size();
}

void append_json_string(std::string& out, const char* text, std::size_t size) {
  if (!valid_utf8(text, size)) {
    out += replaced_literal(text, size);
    return;
  }
  Writer writer{out};
  out += '"';
  walk_literal(text, size, writer);
  out += '"';
}

void append_json_string_part(std::string& out, std::string_view text) {
  if (!valid_utf8(text.data(), text.size())) {
    const std::string literal = replaced_literal(text.data(), text.size());
    out.append(literal, 1, literal.size() - 2);
    return;
  }
  Writer writer{out};
  walk_literal(text.data(), text.size(), writer);
}

std::size_t json_string_size(std::string_view text) {
  if (!valid_utf8(text.data(), text.size())) return replaced_literal(text.data(), text.size()).size();
  Counter counter;
  walk_literal(text.data(), text.size(), counter);
  return counter.size + 2;
}

namespace {

// The library's own reader of whole values, stopped at the first array or object
// one level too deep.
class DepthBoundedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  DepthBoundedReader(Json& value, std::size_t max_depth) : json_sax_dom_parser(value, false), max_depth_(max_depth) {}
  bool start_object(std::size_t size) { return deeper() && json_sax_dom_parser::start_object(size); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t size) { return deeper() && json_sax_dom_parser::start_array(size); }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    if (++depth_ <= max_depth_) return true;
    too_deep_ = true;
    return false;
  }
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

JsonReading read_json_within_depth(std::string_view text, std::size_t max_depth, Json& value) {
  Json read;
  DepthBoundedReader reader(read, max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
  if (reader.too_deep()) return JsonReading::TooDeep;
  if (!ok || reader.is_errored()) return JsonReading::NotJson;
  value = std::move(read);
  return JsonReading::Read;
}

std::optional<JsonText> json_string_within(std::string_view text, std::size_t max_bytes) {
  // A literal is never shorter than its text: a longer text is refused unread.
  if (text.size() > max_bytes) return std::nullopt;
  const std::size_t size = json_string_size(text);
  if (size > max_bytes) return std::nullopt;
  JsonText literal;
  literal.text.reserve(size);
  append_json_string(literal.text, text.data(), text.size());
  return literal;
}

}  // namespace shell
