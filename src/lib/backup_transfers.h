// The commands that carry a backup between the page and the program in pieces
// (platform/backup_pieces.h). A page opens a writer or a reader and gets its id;
// the id is good for that page alone (PageScoped: its window and that page load),
// a transfer left a minute without use goes, and a page that loads anew drops
// every transfer of its window (drop_backup_transfers, from the window rules).
//
//   backup_writer_open {path?}     -> id    a file writer; without a path, one kept in
//                                           memory for webdav_upload {writer}
//   backup_writer_append {id, text} -> null
//   backup_writer_finish {id}      -> null  puts the file in place
//   backup_reader_open {path}      -> id    a file reader (webdav_download_reader: a download's)
//   backup_reader_next {id}        -> text, or null once the text has ended
//   backup_transfer_close {id}     -> null  drops a transfer still open
#pragma once

#include <memory>
#include <string>

#include "lib/platform/backup_pieces.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/page_scoped.h"

namespace brisklist {

using BackupTransfers = shell::PageScoped<desktop::BackupPieces>;

// The program's transfers, made at first use.
std::shared_ptr<BackupTransfers> backup_transfers(shell::StateRegistry& state);

// "backup transfer <id> is not open" (ErrorKind::Ended).
shell::Error transfer_not_open(const std::string& id);

void register_backup_transfer_commands(shell::CommandRegistry& commands);

// The page of `label` has gone: its transfers go too.
void drop_backup_transfers(shell::App& app, const std::string& label);

}  // namespace brisklist
