// A second, plain reading of each tool's conversion, for the fuzz targets to judge the fast
// converters by: whole lines as strings, one byte at a time, every rule written out where it
// acts. Slow on purpose; nothing of the tools' own code is used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reference {

/// The lines of a file as the tools read them, and the error number that stopped the reading
/// behind the last of them (0 when the bytes were read to their end).
struct Lines {
  std::vector<std::string> lines;
  int error = 0;
};

Lines read_lines(std::string_view bytes);

/// What a conversion did: the lines of the import file (without their CR LF), what it showed
/// ("count N" for the record counter, "row 2: LINE" for a line examined for an unproto
/// message's BID), the error number of the failure stop that ended it (0: a normal end), and
/// the messages converted as the tools count them for their summary: every end line of an
/// export file, every "Date:" line of a mail file.
struct Run {
  std::vector<std::string> written;
  std::vector<std::string> screen;
  int stop = 0;
  long long messages = 0;
};

Run orifeed1(std::string_view input);
Run inetfeed(std::string_view input);

/// What MIRFEED1 takes from its settings file.
struct Settings {
  enum class Outcome { accepted, syntax_rejected, too_many_rejected, stopped };
  Outcome outcome = Outcome::accepted;
  int stop = 0;  // the error number when stopped
  std::string cb_call;
  std::string output_path;
  std::string route;
  std::vector<std::string> text_header_lines;
};

Settings mirfeed1_settings(std::string_view settings_file);

/// The conversion of an input with accepted settings.
Run mirfeed1(const Settings& settings, std::string_view input);

}  // namespace reference
