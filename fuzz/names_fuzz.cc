// Fuzz target: any typed file name resolves to error 64 or 68, or to an absolute path without
// "." or ".." or empty components, within the length limits; a resolved path resolves to
// itself again, and a name in other letters reaches the same existing file.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "names.h"
#include "fuzz_harness.h"

namespace {

// A small tree: no two of its names differ in letter case only.
class TreeLookup : public DirectoryLookup {
 public:
  bool exists(const std::string& path) override { return paths_.count(path) > 0; }
  std::vector<std::string> entries(const std::string& directory) override {
    std::vector<std::string> names;
    const std::string prefix = directory.ends_with('/') ? directory : directory + "/";
    for (const std::string& path : paths_) {
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('/', prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    return names;
  }

 private:
  std::set<std::string> paths_ = {"/",          "/work",           "/work/Mail",
                                  "/work/Mail/IN.TXT", "/work/mail.in", "/drive",
                                  "/drive/MAIL", "/drive/MAIL/mail.in", "/work/drive_c",
                                  "/work/drive_c/MAIL"};
};

std::string other_letters(std::string_view name) {
  std::string other(name);
  for (char& c : other) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return other;
}

// "C:\" alone gives the drive's folder as it was set, with its closing "/".
std::string without_closing_slash(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void check_path(const ResolvedName& resolved) {
  if (resolved.error != kNoError) {
    if (resolved.error != 64 && resolved.error != 68) {
      fuzz::finding("error " + std::to_string(resolved.error));
    }
    return;
  }
  const std::string path = without_closing_slash(resolved.path);
  if (path.empty() || path[0] != '/') fuzz::finding("not absolute: " + path);
  if (path.size() > 4095) fuzz::finding("longer than a path can be");
  size_t from = 1;
  while (from < path.size()) {
    const size_t slash = path.find('/', from);
    const std::string_view part = std::string_view(path).substr(
        from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) {
      fuzz::finding("bad component in " + path);
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  TreeLookup lookup;
  for (std::string_view drive_c : {"/drive", "drive_c"}) {
    const ResolvedName resolved = resolve_name(typed, "/work", drive_c, lookup);
    check_path(resolved);
    if (typed.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos &&
        resolved.error != 64) {
      fuzz::finding("a wildcard or NUL is not error 64");
    }
    if (resolved.error != kNoError) continue;
    const ResolvedName again = resolve_name(resolved.path, "/work", drive_c, lookup);
    if (again.error != kNoError || again.path != without_closing_slash(resolved.path)) {
      fuzz::finding("a resolved path resolves elsewhere: " + resolved.path);
    }
    if (lookup.exists(resolved.path)) {
      const ResolvedName other = resolve_name(other_letters(typed), "/work", drive_c, lookup);
      if (other.error != kNoError || other.path != resolved.path) {
        fuzz::finding("other letters reach another file than " + resolved.path);
      }
    }
  }
  return 0;
}
