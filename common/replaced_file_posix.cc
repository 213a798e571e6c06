// The system calls of a replaced file: create, sync, owner and mode, rename, the folder's sync.
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system_call.h"

namespace files {

using system_call::retrying;

ReplacedFile::~ReplacedFile() {
  if (!kept_) remove();
  if (fd_ >= 0) ::close(fd_);
}

int ReplacedFile::create(int folder, const std::string& name) {
  if (!kept_) remove();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  exists_ = kept_ = false;
  folder_ = folder;
  name_ = name;
  fd_ = retrying([&] {
    return ::openat(folder, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  });
  if (fd_ < 0) return errno;
  exists_ = true;
  return 0;
}

void ReplacedFile::set_owner(unsigned owner, unsigned group) {
  keeps_owner_ = true;
  owner_ = owner;
  group_ = group;
}

int ReplacedFile::seal() {
  if (fd_ < 0) return 0;
  int error = 0;
  if (retrying([&] { return ::fsync(fd_); }) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (keeps_owner_ && ::fchown(fd_, owner_, group_) != 0) {
    (void)!::fchown(fd_, static_cast<uid_t>(-1), group_);
  }
  ::fchmod(fd_, mode_);
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(fd_) != 0 && errno != EINTR && error == 0) error = errno;
  fd_ = -1;
  return error;
}

int ReplacedFile::rename_to(const std::string& target) {
  if (retrying([&] { return ::renameat(folder_, name_.c_str(), folder_, target.c_str()); }) != 0) {
    return errno;
  }
  name_ = target;
  kept_ = true;
  sync_folder(folder_);
  return 0;
}

void ReplacedFile::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (exists_) ::unlinkat(folder_, name_.c_str(), 0);
  exists_ = false;
}

void sync_folder(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  retrying([&] { return ::fsync(listing); });
  ::close(listing);
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  sync_folder(fd);
  ::close(fd);
}

}  // namespace files
