// The import file as a run writes it: a new temporary file beside it that takes its name, whole,
// only when the run ends, or the file itself where no such file can stand.
#pragma once

#include <cstddef>
#include <string>

#include "errors.h"
#include "files.h"
#include "replaced_file.h"

namespace files {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// A file still open is abandoned.
  ~OutputFile();

  /// Opens the import file to be written. A regular file, or a name where nothing stands yet,
  /// is written through a new temporary file in the folder of the file it names (symbolic
  /// links followed), under the lock of a lock file beside it and, when it exists, of the
  /// import file itself; leftover temporary files of that name that no run holds are removed
  /// first. A device, a FIFO, or a folder where no new file can be created is the file itself,
  /// created when it does not exist, under its own lock. An existing file is not emptied here.
  Error open(const std::string& path);

  Error write(const char* bytes, std::size_t count);

  /// Empties a regular file written in place; anything else has nothing to empty.
  Error empty();

  /// Closes the file. A temporary file is synced to the disk, given the mode of the file it
  /// replaces (and its owner and group where that can be done) or 0666 less the umask, and
  /// renamed over the import file's name, and the folder is synced; then the locks are let go.
  /// The rename is made even after an error, so that the import file holds every byte the
  /// disk took.
  Error finish();

  /// Closes the file without handing it over: a temporary file is removed, and the import
  /// file stays as it was.
  void abandon();

  /// Closes the file for a run that a signal ends: the import file stays as it was, and a
  /// temporary file that holds bytes is synced and kept under a name that no later run takes
  /// for a leftover, which `kept_in` is set to (its folder and name); an empty one is removed.
  /// A file written in place is closed as it is. False when nothing is kept.
  bool keep(std::string& kept_in);

  /// The import file that stood there, else the new file.
  FileId id() const { return id_; }
  /// The file held bytes when it was opened: they go at the first write or at close.
  bool existed() const { return existed_; }

 private:
  enum class Lock { taken, held_elsewhere, not_available };

  Error open_in_place(const std::string& path);
  Lock take_lock();
  std::string holder_of_lock(int fd) const;
  Error lock_standing_file(unsigned& mode);
  void remove_leftovers();
  bool create_temporary();
  Error rename_over_import_file();
  void let_go();

  int fd_ = -1;  // the file written: the temporary's descriptor, or the file itself
  ReplacedFile temporary_;
  FileId id_;
  bool existed_ = false;
  bool regular_ = false;
  bool through_temporary_ = false;

  // Through a temporary file: the names below stand in the import file's folder.
  int folder_fd_ = -1;
  std::string folder_;
  std::string import_name_;
  std::string lock_name_;
  int lock_fd_ = -1;    // the lock of the run, held whether the import file exists or not
  int import_fd_ = -1;  // the import file that stood there, held under its lock; or -1
  unsigned mode_ = 0;   // given to the temporary file before it takes the import file's name
  bool keeps_owner_ = false;  // the owner and group below are those of a file it replaces
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

}  // namespace files
