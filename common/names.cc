// Name resolution over a directory lookup.
#include "names.h"

#include <algorithm>

namespace {

constexpr size_t kComponentMax = 255;  // NAME_MAX
constexpr size_t kPathMax = 4095;      // PATH_MAX less its NUL

// Folds ASCII letters only, whatever the locale: bytes of 0x80 and up stay as they are, so
// accented letters that differ in case do not match.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Looks at the first five bytes only, so "com1:9600" names a device, while "COM1" without its
// colon is an ordinary file name.
bool names_device(std::string_view typed) {
  static constexpr std::string_view kDevices[] = {"KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:",
                                                  "LPT1:", "LPT2:", "LPT3:", "PIPE:"};
  for (std::string_view device : kDevices) {
    if (same_letters(typed.substr(0, device.size()), device)) return true;
  }
  return false;
}

// Appends the components of `path` to `components`, applying "." and "..".
bool add_components(std::string_view path, std::vector<std::string>& components,
                    size_t root_depth = 0) {
  size_t place = 0;
  while (place < path.size()) {
    while (place < path.size() && is_separator(path[place])) ++place;
    size_t end = place;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view component = path.substr(place, end - place);
    place = end;
    // Doubled and trailing separators leave an empty component: "a//b/" gives just "a" and "b".
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.size() <= root_depth) return false;  // above the root
      components.pop_back();
      continue;
    }
    components.emplace_back(component);
  }
  return true;
}

}  // namespace

// Builds an absolute path in two passes: the name is first reduced to components by its text
// alone, then each is matched against the directories, whatever the case of its letters. A missing
// entry is no error; its name stays as typed.
ResolvedName resolve_name(std::string_view typed, std::string_view current_directory,
                          std::string_view drive_c, DirectoryLookup& lookup) {
  if (typed.find_first_of("*?") != std::string_view::npos ||
      typed.find('\0') != std::string_view::npos) {
    return {kBadFileName, {}};
  }
  if (names_device(typed)) return {kDeviceUnavailable, {}};

  std::string root = "/";
  std::string_view rest = typed;
  bool on_drive_c = false;
  if (typed.size() >= 2 && typed[1] == ':' && upper(typed[0]) >= 'A' && upper(typed[0]) <= 'Z') {
    if (upper(typed[0]) != 'C') return {kDeviceUnavailable, {}};
    on_drive_c = true;
    // "C:x" goes on as "x", relative to the current directory; only a separator after the colon
    // leads to drive_c.
    rest.remove_prefix(2);
  }

  std::vector<std::string> components;
  size_t root_depth = 0;  // components that ".." may not climb above
  if (!rest.empty() && is_separator(rest[0])) {
    if (on_drive_c) {
      // A relative drive directory (as test builds use) stands in the current directory.
      if (drive_c.empty() || drive_c[0] != '/') {
        if (current_directory.empty()) return {kPathNotFound, {}};
        add_components(current_directory, components);
        add_components(drive_c, components);
        // The drive's own components lie below this depth, so "C:\..\x" fails instead of leaving
        // the drive directory.
        root_depth = components.size();
      } else {
        root = std::string(drive_c);
      }
    }
  } else {
    if (current_directory.empty()) return {kPathNotFound, {}};
    add_components(current_directory, components);
  }
  // The loop below puts no separator before the first component, so the root has to end in one.
  if (root.empty() || root.back() != '/') root += '/';
  if (!add_components(rest, components, root_depth)) return {kBadFileName, {}};

  std::string path = root;
  bool parent_exists = true;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string& component = components[i];
    if (component.size() > kComponentMax) return {kBadFileName, {}};
    const std::string directory = path;
    if (i > 0) path += '/';
    // An exact spelling wins over any other entry that differs only in case.
    if (parent_exists && !lookup.exists(path + component)) {
      std::vector<std::string> names = lookup.entries(directory);
      // Sorted, so that the choice does not hang on the directory's order: for "readme", "README"
      // is taken before "Readme".
      std::sort(names.begin(), names.end());
      auto match = std::find_if(names.begin(), names.end(),
                                [&](const std::string& name) { return same_letters(name, component); });
      if (match != names.end()) {
        component = *match;
      } else {
        parent_exists = false;  // nothing below a missing entry can exist either
      }
    }
    path += component;
    // Checked as the path grows, because the root and current directory count towards the limit
    // too.
    if (path.size() > kPathMax) return {kBadFileName, {}};
  }
  return {kNoError, path};
}
