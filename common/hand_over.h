// How an output file takes its new bytes: through a temporary file beside it that takes its
// name only at close, so that a mail box polling the folder sees the old file or the whole new
// one, or written in place where no such file can stand. Decided from what the file layer
// found at the name; nothing here calls the operating system.
#pragma once

#include <string>
#include <string_view>

/// What stands at the import file's name once symbolic links are followed.
enum class StandingKind { nothing, regular, folder, other };  // other: a device, a FIFO

struct Standing {
  StandingKind kind = StandingKind::nothing;
  unsigned mode = 0;          // permission bits of what stands there
  unsigned owner = 0;         // its user
  bool folder_sticky = false;  // the folder only lets a file's owner replace it (as /tmp)
  unsigned folder_owner = 0;
};

enum class Writing { through_temporary, in_place };

/// A regular file, or nothing yet, is replaced through a temporary file. A device or a FIFO is
/// written in place, as is a file that `user` may write but not replace (another's in a sticky
/// folder). A folder is "written" in place too, which opening then refuses.
Writing writing_for(const Standing& standing, unsigned user);

/// The permission bits the temporary file gets before it takes the name: those of the file it
/// replaces, or 0666 less the umask for a new file.
unsigned mode_for_import(const Standing& standing, unsigned umask);

/// The folder that holds the path's last name, and that name. The path is absolute.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts split_path(std::string_view path);

/// Where a symbolic link at `link` points when its text is `target`: an absolute target as it
/// stands, a relative one from the link's folder.
std::string link_target(std::string_view link, std::string_view target);

/// The number of random letters behind a temporary file's name.
inline constexpr std::size_t kTemporaryLetters = 6;

/// ".mail.in.Ab3xY9": hidden, and not the import file's name, so the mail box leaves it alone.
/// The letters come from `random`.
std::string temporary_name(std::string_view import_name, unsigned long long random);

/// True for a name that temporary_name could have given for this import file.
bool is_temporary_of(std::string_view entry, std::string_view import_name);

/// ".mail.in.Ab3xY9.kept": the temporary file of a run that a signal ended, under a name that
/// is_temporary_of does not give, so that the next run does not remove the lines it holds.
std::string kept_name(std::string_view temporary);

/// ".mail.in.lock": the file beside the import file that a run locks, whether the import file
/// exists or not.
std::string lock_name(std::string_view import_name);
