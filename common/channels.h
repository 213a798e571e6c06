// Numbered text-file channels, each with a 512-byte buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "channel_buffer.h"
#include "failure.h"
#include "line_reader.h"
#include "text.h"

namespace channel_detail {
// The two tables below mirror the channel table of channels.cc, which alone changes them.

/// The line reader of every channel open for input, null for every other channel: what the
/// inline paths below read through.
extern LineReader* g_input_readers[kChannelCount + 1];

inline LineReader* input_reader(int channel) {
  return channel >= 1 && channel <= kChannelCount
             ? g_input_readers[static_cast<unsigned>(channel)]
             : nullptr;
}

/// The buffer of a channel open for output: the bytes waiting to be written, from the start.
struct OutputBuffer {
  char bytes[kBufferSize] = {};
  std::size_t waiting_count = 0;
};

/// The buffer of every channel open for output, null for every other channel.
extern OutputBuffer* g_output_buffers[kChannelCount + 1];

inline OutputBuffer* output_buffer(int channel) {
  return channel >= 1 && channel <= kChannelCount
             ? g_output_buffers[static_cast<unsigned>(channel)]
             : nullptr;
}

/// Puts the text and CR LF into the buffer when both fit in the room left without filling it;
/// a line that fills the buffer goes the out-of-line way, which writes the buffer out at once.
/// False, and nothing put, when they do not fit.
inline bool put_line_if_room(OutputBuffer& out, std::string_view text) {
  if (text.size() + 2 >= kBufferSize - out.waiting_count) return false;
  // CR LF goes in first and the line's bytes last, the order that bench/README.md measured.
  char* const place = out.bytes + out.waiting_count;
  place[text.size()] = '\r';
  place[text.size() + 1] = '\n';
  out.waiting_count += text.size() + 2;
  std::memcpy(place, text.data(), text.size());
  return true;
}

/// at_end when the buffer holds no byte of a line: the checks, and the fill.
bool at_end_checked(int channel, Site site);
/// A read of a channel that is not open for input: error 52 when it is not open, 62 when it is
/// open for output. Cold as well: it stands in every driver's reading loop (bench/README.md).
[[noreturn, gnu::cold]] void stop_reading_non_input(int channel, Site site);
/// The failure stop of a read of an input channel, handed the file when a read of it failed.
[[noreturn, gnu::cold]] void stop_reading(int channel, Error error, Site site);
/// write_line when the line does not fit the room left: the checks, and the writes.
void write_line_checked(int channel, std::string_view text, Site site);
}  // namespace channel_detail

/// Opens an existing file for reading as the channel (1 to 255).
void open_input(std::string_view name, int channel, Site site = Site::current());

/// Creates the file, or opens an existing one to be emptied at its first buffer write or at
/// close, for writing as the channel.
void open_output(std::string_view name, int channel, Site site = Site::current());

/// True when no further line can be read from the input channel. Consumes nothing.
inline bool at_end(int channel, Site site = Site::current()) {
  // An input channel with a byte of a line in its buffer answers at once.
  if (const LineReader* reader = channel_detail::input_reader(channel)) {
    if (reader->has_byte_of_a_line()) return false;
  }
  return channel_detail::at_end_checked(channel, site);
}

/// The next line of the input channel, without its line end.
Text read_line(int channel, Site site = Site::current());

/// The same, into a text that is reused from line to line.
inline void read_line(int channel, Text& line, Site site = Site::current()) {
  if (LineReader* reader = channel_detail::input_reader(channel)) {
    if (Error e = reader->next(line)) channel_detail::stop_reading(channel, e, site);
    return;
  }
  channel_detail::stop_reading_non_input(channel, site);
}

/// The same as a view of bytes that stand until the channel's next at_end, read_line or close.
inline std::string_view read_line_view(int channel, Site site = Site::current()) {
  if (LineReader* reader = channel_detail::input_reader(channel)) {
    const LineReader::LineView view = reader->next_line_view();
    if (view.error != kNoError) channel_detail::stop_reading(channel, view.error, site);
    return view.line();
  }
  channel_detail::stop_reading_non_input(channel, site);
}

/// Up to `capacity` bytes of the input channel as they stand in its file, for a reader that
/// parts the lines itself; 0 at the end of the file. Not mixed with the line reads above.
std::size_t read_bytes(int channel, char* buffer, std::size_t capacity,
                       Site site = Site::current());

/// The text's bytes, then CR LF.
inline void write_line(int channel, std::string_view text, Site site = Site::current()) {
  if (channel_detail::OutputBuffer* out = channel_detail::output_buffer(channel)) {
    if (channel_detail::put_line_if_room(*out, text)) return;
  }
  channel_detail::write_line_checked(channel, text, site);
}

/// The text's bytes, nothing added.
void write_text(int channel, std::string_view text, Site site = Site::current());

/// Writes out the channel's buffer and closes its file; a closed channel is left alone.
void close_channel(int channel, Site site = Site::current());

/// Closes every open channel, as close_channel does, in the order of their numbers.
void close_all_channels(Site site = Site::current());

/// Closes every open channel and ends the tool with exit status 0.
[[noreturn]] void end_program(Site site = Site::current());

/// What a channel held when it was last closed.
struct ClosedChannel {
  std::string typed_name;  // the name as the tool was given it
  std::string full_name;   // as resolved
  long long lines_read = 0;
  long long bytes_written = 0;
};
ClosedChannel closed_channel(int channel);

/// Closes every open channel for the failure and break stops. Each channel is closed even when
/// writing out its buffer fails; on_error is called with the error of every failed close.
void close_every_channel(void (*on_error)(Error error));

/// Closes every open channel for a run that a signal ends: each output's waiting bytes are
/// written out, but no import file takes what was written; on_kept is called with the import
/// file's full name and where its lines are kept, for each that holds any, both printable.
void keep_every_channel(void (*on_kept)(std::string_view import_file, std::string_view kept_in));
