// Reads the failure report out of what a tool showed.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

/// The message of the last report row ("Disk full" of "Disk full in module ..."), or empty.
inline std::string report_message(std::string_view screen) {
  const size_t in = screen.rfind(" in module ");
  if (in == std::string_view::npos) return "";
  const size_t row = screen.rfind("\r\n", in);
  const size_t start = row == std::string_view::npos ? 0 : row + 2;
  return std::string(screen.substr(start, in - start));
}

}  // namespace test_support
