// Numbered text-file channels, each with a 512-byte buffer.
#pragma once

#include <string_view>

#include "failure.h"
#include "text.h"

inline constexpr int kChannelCount = 255;
inline constexpr int kBufferSize = 512;

/// Opens an existing file for reading as the channel (1 to 255).
void open_input(std::string_view name, int channel, Site site = Site::current());

/// Creates the file, or opens an existing one to be emptied at its first buffer write or at
/// close, for writing as the channel.
void open_output(std::string_view name, int channel, Site site = Site::current());

/// True when no further line can be read from the input channel. Consumes nothing.
bool at_end(int channel, Site site = Site::current());

/// The next line of the input channel, without its line end.
Text read_line(int channel, Site site = Site::current());

/// The same, into a text that is reused from line to line.
void read_line(int channel, Text& line, Site site = Site::current());

/// The text's bytes, then CR LF.
void write_line(int channel, std::string_view text, Site site = Site::current());

/// The text's bytes, nothing added.
void write_text(int channel, std::string_view text, Site site = Site::current());

/// Writes out the channel's buffer and closes its file; a closed channel is left alone.
void close_channel(int channel, Site site = Site::current());

/// Closes every open channel and ends the tool with exit status 0.
[[noreturn]] void end_program(Site site = Site::current());

/// Closes every open channel for the failure and break stops. Each channel is closed even when
/// writing out its buffer fails; on_error is called with the error of every failed close.
void close_every_channel(void (*on_error)(Error error));
