#include "lib/backup_transfers.h"

#include <chrono>
#include <optional>
#include <utility>

#include "shell/json_text.h"

namespace brisklist {
namespace {

using shell::Json;
using shell::JsonText;
using shell::PageKey;
using shell::Result;
using shell::StateRegistry;

// The page asks for the next piece as soon as it has taken one: only a page that
// went, or hangs, leaves a transfer unused this long.
constexpr auto kIdleLifetime = std::chrono::seconds(60);

JsonText id_reply(const std::string& id) { return JsonText{Json(id).dump()}; }

// A piece as the reply that carries it, written here on the worker.
JsonText piece_reply(const std::string& text) {
  JsonText reply;
  reply.text.reserve(text.size() + text.size() / 8 + 2);
  shell::append_json_string(reply.text, text.data(), text.size());
  return reply;
}

}  // namespace

std::shared_ptr<BackupTransfers> backup_transfers(StateRegistry& state) {
  // Two first uses at once: one of them is kept, and both use that one.
  if (auto kept = state.get<BackupTransfers>()) return kept;
  state.manage(std::make_shared<BackupTransfers>(kIdleLifetime));
  return state.get<BackupTransfers>();
}

shell::Error transfer_not_open(const std::string& id) {
  return shell::fail("backup transfer " + id + " is not open", shell::ErrorKind::Ended);
}

void register_backup_transfer_commands(shell::CommandRegistry& commands) {
  using Path = std::optional<std::string>;
  commands.add_async_for_page<Path>("backup_writer_open", {"path"},
                                    [](StateRegistry& state, const PageKey& page, Path path) -> Result<JsonText> {
                                      std::shared_ptr<desktop::BackupPieces> writer;
                                      if (path) {
                                        auto opened = desktop::BackupPieces::write_file(*path);
                                        if (!opened) return opened.failure();
                                        writer = std::move(opened).value();
                                      } else {
                                        writer = desktop::BackupPieces::write_memory();
                                      }
                                      return id_reply(backup_transfers(state)->add(page, std::move(writer)));
                                    });

  commands.add_async_for_page<std::string, std::string>(
      "backup_writer_append", {"id", "text"},
      [](StateRegistry& state, const PageKey& page, std::string id, std::string text) -> Result<void> {
        auto transfers = backup_transfers(state);
        auto writer = transfers->find(id, page);
        if (!writer || !writer->is_writer()) return transfer_not_open(id);
        auto appended = writer->append(std::move(text));
        // A writer that refused a piece is done: its file or memory is gone already.
        if (!appended) transfers->take(id, page);
        return appended;
      });

  commands.add_async_for_page<std::string>(
      "backup_writer_finish", {"id"}, [](StateRegistry& state, const PageKey& page, std::string id) -> Result<void> {
        auto transfers = backup_transfers(state);
        auto writer = transfers->find(id, page);
        if (!writer || !writer->is_writer() || writer->is_memory_writer()) return transfer_not_open(id);
        transfers->take(id, page);
        return writer->finish();
      });

  commands.add_async_for_page<std::string>(
      "backup_reader_open", {"path"},
      [](StateRegistry& state, const PageKey& page, std::string path) -> Result<JsonText> {
        auto reader = desktop::BackupPieces::read_file(path);
        if (!reader) return reader.failure();
        return id_reply(backup_transfers(state)->add(page, std::move(reader).value()));
      });

  commands.add_async_for_page<std::string>(
      "backup_reader_next", {"id"}, [](StateRegistry& state, const PageKey& page, std::string id) -> Result<JsonText> {
        auto transfers = backup_transfers(state);
        auto reader = transfers->find(id, page);
        if (!reader || !reader->is_reader()) return transfer_not_open(id);
        auto piece = reader->next();
        // Its end, or a failure, closes it.
        if (!piece || !piece.value()) transfers->take(id, page);
        if (!piece) return piece.failure();
        if (!piece.value()) return JsonText{"null"};
        return piece_reply(*piece.value());
      });

  commands.add_async_for_page<std::string>(
      "backup_transfer_close", {"id"}, [](StateRegistry& state, const PageKey& page, std::string id) -> Result<void> {
        // An unfinished file writer removes its temporary file as it goes.
        backup_transfers(state)->take(id, page);
        return {};
      });
}

void drop_backup_transfers(shell::App& app, const std::string& label) {
  if (auto transfers = app.state().get<BackupTransfers>()) transfers->drop_window(label);
}

}  // namespace brisklist
