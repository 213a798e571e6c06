// File names as an operator types them, resolved to a full Linux path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

/// What name resolution needs to know of the file system.
class DirectoryLookup {
 public:
  virtual ~DirectoryLookup() = default;
  /// True when something stands at the path (a link counts, even a dangling one).
  virtual bool exists(const std::string& path) = 0;
  /// The names in the directory; empty when it is none.
  virtual std::vector<std::string> entries(const std::string& directory) = 0;
};

struct ResolvedName {
  Error error = kNoError;
  std::string path;  // absolute, without "." or ".." components
};

/// Resolves a typed name: "\" and "/" separate directories, "C:" stands for `drive_c`, any
/// other drive and the device names are error 68, "*" or "?" or a name the file system cannot
/// take is error 64. Where a component does not exist in the exact letter case, an existing
/// entry that differs only in letter case is used; a new name keeps its case as written. An
/// empty `current_directory` is one that no longer exists: a name that needs it is error 76.
ResolvedName resolve_name(std::string_view typed, std::string_view current_directory,
                          std::string_view drive_c, DirectoryLookup& lookup);
