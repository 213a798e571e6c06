// MIRFEED.CFG read from bytes in memory the way read_configuration reads its file, for the
// targets that compare MIRFEED1's runs.
#pragma once

#include <string_view>

#include "configuration.h"
#include "fuzz_harness.h"

namespace fuzz {

struct SettingsRead {
  ConfigurationState state = ConfigurationState::reading;
  Configuration values;
  Outcome outcome;  // a failure stop on the way, or none
};

/// The settings file in pieces of any size: a value line is read whatever comes.
inline SettingsRead read_settings_in_memory(std::string_view bytes) {
  SettingsRead read;
  ConfigurationReader settings_reader;
  read.outcome = run_in_memory([&] {
    MemorySource source(bytes, fill_sizes_of(bytes));
    LineReader reader(source);
    Text line;
    while (read.state == ConfigurationState::reading) {
      bool end = false;
      if (Error e = reader.at_end(end)) failure_stop(e);
      if (settings_reader.value_line_next() || !end) {
        if (Error e = reader.next(line)) failure_stop(e);
        read.state = settings_reader.take(line);
      } else {
        read.state = settings_reader.end_of_file();
      }
    }
  });
  read.values = settings_reader.values();
  return read;
}

}  // namespace fuzz
