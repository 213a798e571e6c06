// The message table, the call-site addresses and the report row.
#include "errors.h"

#include <cstdint>
#include <cstdio>

namespace {

// Turns an error number and a call site into the text of a failure report. error_message looks the
// number up in the table, site_address hashes the place of the call into an address, and
// failure_report joins the message, module name and finished address into one row. Nothing is kept
// between calls, so equal arguments give equal text.
struct MessageRow {
  Error error;
  std::string_view text;
};

constexpr MessageRow kMessages[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {255, "Unprintable error"},
};

}  // namespace

// Numbers missing from the table, such as 8 or 60, get the same text as 255. The view refers to a
// string literal and stays valid.
std::string_view error_message(Error error) {
  for (const MessageRow& row : kMessages) {
    if (row.error == error) return row.text;
  }
  return "Unprintable error";
}

std::string site_address(Site site) {
  // FNV-1a over the file's own name, line and column: stable across runs and build folders.
  std::string_view file = site.file_name();
  // Drops the folders, so the same source built from another path keeps its addresses. Files of
  // the same name in different folders are then told apart by line and column alone.
  const size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 16777619u;
    }
  };
  mix(file);
  // Two colons, two numbers of up to ten digits and the terminator need 23 bytes, so the length is
  // never cut.
  char place[32];
  const int length = std::snprintf(place, sizeof place, ":%u:%u",
                                   static_cast<unsigned>(site.line()),
                                   static_cast<unsigned>(site.column()));
  mix(std::string_view(place, static_cast<size_t>(length)));
  // Exactly eight digits, the colon and the terminator. A hash of 0x1A2B3C4D becomes "1A2B:3C4D".
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFFu));
  return address;
}

std::string failure_report(Error error, std::string_view name, std::string_view address) {
  // Cut first, then padded, so the field is 8 characters for any name: "ABCDEFG" gains one blank.
  std::string field(name.substr(0, 8));
  field.resize(8, ' ');
  std::string row(error_message(error));
  row += " in module ";
  row += field;
  row += " at address ";
  row += address;
  return row;
}
