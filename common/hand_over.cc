// The choices of the hand-over of an import file, and the names of its companion files.
#include "hand_over.h"

namespace {

// temporary_name draws from this set and is_temporary_of accepts nothing else, so a change here
// alters both what is made and what is recognised.
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_letter(char c) { return kLetters.find(c) != std::string_view::npos; }

// The closing dot keeps import names apart: ".mail.in2.Ab3xY9" does not start with ".mail.in.".
std::string temporary_prefix(std::string_view import_name) {
  std::string prefix = ".";
  prefix += import_name;
  prefix += '.';
  return prefix;
}

}  // namespace

Writing writing_for(const Standing& standing, unsigned user) {
  switch (standing.kind) {
    case StandingKind::nothing:
      return Writing::through_temporary;
    case StandingKind::regular:
      // In a sticky folder only the file's owner, the folder's owner and root may rename over
      // the file; anyone else who may write it writes it in place.
      if (standing.folder_sticky && user != 0 && user != standing.owner &&
          user != standing.folder_owner) {
        return Writing::in_place;
      }
      return Writing::through_temporary;
    case StandingKind::folder:
    case StandingKind::other:
      return Writing::in_place;
  }
  return Writing::in_place;
}

unsigned mode_for_import(const Standing& standing, unsigned umask) {
  // The mask keeps the set-id and sticky bits along with the permissions; the umask plays no part
  // here.
  if (standing.kind == StandingKind::regular) return standing.mode & 07777;
  return 0666 & ~umask;
}

PathParts split_path(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  // For "/mail.in" the slash is at 0 and the substring would be empty, hence "/".
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

std::string link_target(std::string_view link, std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target);
  std::string folder = split_path(link).folder;
  // split_path gives no empty folder, so back() has a character to read; a link in "/" gets no
  // second slash.
  if (folder.back() != '/') folder += '/';
  return folder + std::string(target);
}

std::string temporary_name(std::string_view import_name, unsigned long long random) {
  std::string name = temporary_prefix(import_name);
  for (size_t i = 0; i < kTemporaryLetters; ++i) {
    // Base-62 digits, lowest first: 63 gives "BBAAAA".
    name += kLetters[random % kLetters.size()];
    random /= kLetters.size();
  }
  return name;
}

bool is_temporary_of(std::string_view entry, std::string_view import_name) {
  const std::string prefix = temporary_prefix(import_name);
  // The exact length also rules out the companions: "lock" is four characters behind the prefix,
  // "Ab3xY9.kept" eleven, not six.
  if (entry.size() != prefix.size() + kTemporaryLetters || !entry.starts_with(prefix)) {
    return false;
  }
  for (char c : entry.substr(prefix.size())) {
    if (!is_letter(c)) return false;
  }
  return true;
}

std::string kept_name(std::string_view temporary) { return std::string(temporary) + ".kept"; }

std::string lock_name(std::string_view import_name) {
  return temporary_prefix(import_name) + "lock";
}
