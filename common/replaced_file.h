// A new file beside a name that takes that name whole: created under a name of its own in the
// same folder, written, synced, given the owner and mode of the file it replaces, renamed over
// the name, and the folder synced, so that whoever reads the name finds the old file or the
// whole new one, and a power cut keeps one of them.
#pragma once

#include <string>

namespace files {

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  /// A file that was never renamed, and is not kept, is removed.
  ~ReplacedFile();

  /// Creates the file `name` (which must not exist) in the folder `folder` (a descriptor that
  /// stays open while this object lives), mode 0600 until it is sealed. 0, or the errno. A file
  /// this object made before, and did not rename or keep, is removed first.
  int create(int folder, const std::string& name);

  /// The descriptor to write to, until sealed; -1 when there is none.
  int fd() const { return fd_; }
  /// The name the file stands under now.
  const std::string& name() const { return name_; }

  /// The mode it is sealed with, and the owner and group where it keeps those of another file.
  void set_mode(unsigned mode) { mode_ = mode; }
  void set_owner(unsigned owner, unsigned group);

  /// Syncs what was written (a file system that cannot sync is used as it is), gives the owner
  /// (where allowed) and the mode, and closes the file. 0, or the errno of the sync or close
  /// that failed; the file is closed and stands all the same.
  int seal();

  /// Renames the file over `target` in its folder and syncs the folder; from then on the file
  /// stays when this object goes. 0, or the errno of the rename; the file then keeps the name
  /// it had.
  int rename_to(const std::string& target);

  /// From now on the file stays when this object goes, under the name it has then.
  void keep() { kept_ = true; }

  /// Removes the file now (its descriptor too).
  void remove();

 private:
  int folder_ = -1;
  int fd_ = -1;
  std::string name_;
  bool exists_ = false;
  bool kept_ = false;
  unsigned mode_ = 0600;
  bool keeps_owner_ = false;
  unsigned owner_ = 0, group_ = 0;
};

/// Syncs the entries of the folder (a descriptor of it, O_PATH will do), so that a power cut
/// keeps a name just given.
void sync_folder(int folder);
/// The same for the folder by its path; a folder that cannot be opened is left as it is.
void sync_folder(const std::string& folder);

}  // namespace files
