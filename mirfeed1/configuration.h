// MIRFEED1's settings file "MIRFEED.CFG": keyword lines, value lines, the text header section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text.h"

/// What the settings file gives; a setting without an entry stays empty.
struct Configuration {
  Text cb_call;
  Text output_path;
  Text route;
  std::vector<Text> text_header_lines;  // 0 to 5, in file order
};

inline constexpr int kMaxTextHeaderLines = 5;

enum class ConfigurationState {
  reading,            // more lines are wanted
  accepted,           // the text header section ended with the file
  syntax_rejected,    // a line where a keyword line belongs is none, or the file ended there
  too_many_rejected,  // a sixth text header line was read
};

/// The settings file's form, fed one line at a time. The caller asks for the end of the file
/// before every line except a value line: a value line is read whatever comes, so a keyword
/// line as the file's last line is a read past its end.
class ConfigurationReader {
 public:
  /// True when the next line is the value line of the keyword line just taken.
  bool value_line_next() const { return pending_value_ != nullptr; }

  /// Takes the next line of the file.
  ConfigurationState take(const Text& line);

  /// The file has ended where a keyword line or a text header line could stand.
  ConfigurationState end_of_file() const;

  const Configuration& values() const { return values_; }

 private:
  bool in_text_headers_ = false;
  int text_header_count_ = 0;
  Text Configuration::*pending_value_ = nullptr;
  Configuration values_;
};

/// The line on standard error of a rejected file: the file, the line that was refused (the
/// last of `lines_read`; none when the refusal came `at_end` of the file) and why.
std::string refusal_line(ConfigurationState state, std::string_view full_name,
                         long long lines_read, bool at_end);

/// The screen message of a rejected file.
std::string_view rejection_message(ConfigurationState state);

/// Reads "MIRFEED.CFG" from the current directory through channel 1 and closes it again. A file
/// that is rejected ends the tool here: channel 1 closed, its message shown, exit status 1, and
/// no other file touched.
Configuration read_configuration();
