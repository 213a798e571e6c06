// The channel table: opening with its checks, buffered reading and writing, closing.
#include "channels.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "console.h"
#include "ending_signals.h"
#include "files.h"
#include "line_reader.h"
#include "output_file.h"

LineReader* channel_detail::g_input_readers[kChannelCount + 1] = {};
channel_detail::OutputBuffer* channel_detail::g_output_buffers[kChannelCount + 1] = {};

namespace {

// An ending signal noted while the channels were in use: every line written so far is kept
// beside the import file, which stays as it was, then the signal ends the tool as it would
// have at once. Asked before every block is read, where every line written stands whole in
// its channel.
void end_if_signalled() {
  if (const int signal_number = ending_signals::noted()) end_run({.signal = signal_number});
}


class FileSource : public ByteSource {
 public:
  explicit FileSource(const files::OpenFile& file)
      : fd_(file.fd), regular_(file.regular), waits_for_writer_(file.fifo) {}
  Error fill(char* buffer, size_t capacity, size_t& got) override {
    // A pipe may keep the tool waiting: what it has shown is on the screen before it waits.
    if (regular_) {
      console_tick();
    } else {
      display().flush();
    }
    end_if_signalled();
    Error e = kNoError;
    if (waits_for_writer_) {
      waits_for_writer_ = false;
      e = files::wait_for_writer(fd_);
      end_if_signalled();
    }
    if (!e) e = files::read_some(fd_, buffer, capacity, got);
    if (e) failure_reason_ = files::last_failure_reason();
    end_if_signalled();
    return e;
  }

  /// Set when a read failed: the system's words, for the failure stop that follows.
  const std::optional<std::string>& failure_reason() const { return failure_reason_; }

 private:
  std::optional<std::string> failure_reason_;
  int fd_;
  bool regular_;
  // A named pipe with no writer yet reads as ended: the first fill waits for one.
  bool waits_for_writer_;
};

struct Channel {
  bool output = false;
  files::OpenFile file;  // input
  files::OutputFile output_file;
  std::string typed_name;
  std::string full_name;
  // Input.
  std::unique_ptr<FileSource> source;
  std::unique_ptr<LineReader> reader;
  // Output.
  channel_detail::OutputBuffer buffer;
  bool empty_on_first_write = false;
  long long bytes_written = 0;
};

std::array<std::unique_ptr<Channel>, kChannelCount + 1> g_channels;
std::array<ClosedChannel, kChannelCount + 1> g_closed;

// The failure stop of a write, with the file for the line on standard error.
[[noreturn, gnu::cold]] void stop_writing(std::string typed, std::string full_name, Error e, Site site) {
  const FailedFileOperation failed{"write output", std::move(typed), std::move(full_name),
                                   files::last_failure_reason()};
  failure_stop(e, site, {.file = &failed});
}

// The input that a failure without a file operation names: the first channel open for input.
bool input_place(InputPlace& place) {
  for (const auto& c : g_channels) {
    if (c && !c->output) {
      place = {c->typed_name, c->reader->lines_read()};
      return true;
    }
  }
  return false;
}

void set_input_reader(int channel, LineReader* reader) {
  channel_detail::g_input_readers[static_cast<size_t>(channel)] = reader;
}

void set_output_buffer(int channel, channel_detail::OutputBuffer* buffer) {
  channel_detail::g_output_buffers[static_cast<size_t>(channel)] = buffer;
}

bool in_range(int channel) { return channel >= 1 && channel <= kChannelCount; }

Channel* open_channel(int channel) {
  return in_range(channel) ? g_channels[static_cast<size_t>(channel)].get() : nullptr;
}

// Emptied at the first buffer write or at close, never at open: a refused open leaves it as
// it was. Bytes the disk did not take are dropped, so a failed channel is not written twice.
Error write_waiting(Channel& c) {
  if (c.empty_on_first_write) {
    c.empty_on_first_write = false;
    if (Error e = c.output_file.empty()) {
      c.buffer.waiting_count = 0;
      return e;
    }
  }
  const size_t count = c.buffer.waiting_count;
  c.buffer.waiting_count = 0;
  console_tick();
  const Error e = c.output_file.write(c.buffer.bytes, count);
  if (!e) c.bytes_written += static_cast<long long>(count);
  return e;
}

// Writes out and closes; the channel is free afterwards whatever happened.
Error close_one(int channel) {
  std::unique_ptr<Channel> c = std::move(g_channels[static_cast<size_t>(channel)]);
  if (!c) return kNoError;
  set_input_reader(channel, nullptr);
  set_output_buffer(channel, nullptr);
  Error error = kNoError;
  if (c->output) error = write_waiting(*c);
  g_closed[static_cast<size_t>(channel)] = {c->typed_name, c->full_name,
                                            c->reader ? c->reader->lines_read() : 0,
                                            c->bytes_written};
  const Error closed = c->output ? c->output_file.finish() : files::close_file(c->file.fd);
  return error != kNoError ? error : closed;
}

files::FileId id_of(const Channel& c) { return c.output ? c.output_file.id() : c.file.id; }

// The same file may not be open for output on another channel, nor open at all when it is
// opened for output.
bool conflicts(const files::FileId& id, bool for_output) {
  for (const auto& c : g_channels) {
    if (c && id_of(*c) == id && (for_output || c->output)) return true;
  }
  return false;
}

void open_channel_as(std::string_view name, int channel, bool for_output, Site site) {
  set_input_place_source(input_place);
  // Noted for the line on standard error; the system's words only where a system call failed.
  const std::string_view doing = for_output ? "open output" : "open input";
  auto stop = [&](Error e, const std::string& full_name, std::string reason = {}) {
    const FailedFileOperation failed{doing, std::string(name), full_name, std::move(reason)};
    failure_stop(e, site, {.file = &failed});
  };
  if (name.empty()) stop(kBadFileNameOrNumber, {});
  const std::string current = files::current_directory();
  const ResolvedName resolved =
      resolve_name(name, current, files::drive_c_directory(), files::system_lookup());
  if (resolved.error == kPathNotFound && current.empty()) {
    stop(resolved.error, {}, "the current folder no longer exists");
  }
  if (resolved.error) stop(resolved.error, {});
  if (!in_range(channel)) stop(kBadFileNameOrNumber, resolved.path);
  if (open_channel(channel)) stop(kFileAlreadyOpen, resolved.path);
  files::FileId id;
  if (files::identity_of(resolved.path, id) && conflicts(id, for_output)) {
    stop(kFileAlreadyOpen, resolved.path);
  }

  set_channel_closer(close_every_channel);
  set_channel_keeper(keep_every_channel);
  auto c = std::make_unique<Channel>();
  c->output = for_output;
  c->typed_name = name;
  c->full_name = resolved.path;
  if (for_output) ending_signals::watch();
  const Error opened = for_output ? c->output_file.open(resolved.path)
                                  : files::open_for_reading(resolved.path, c->file);
  if (opened) stop(opened, resolved.path, files::last_failure_reason());
  // The name may have been changed to reach another file since it was looked at.
  if (conflicts(id_of(*c), for_output)) {
    if (for_output) {
      c->output_file.abandon();
    } else {
      files::close_file(c->file.fd);
    }
    stop(kFileAlreadyOpen, resolved.path);
  }
  if (for_output) {
    c->empty_on_first_write = c->output_file.existed();
    set_output_buffer(channel, &c->buffer);
  } else {
    c->source = std::make_unique<FileSource>(c->file);
    c->reader = std::make_unique<LineReader>(*c->source);
    set_input_reader(channel, c->reader.get());
  }
  g_channels[static_cast<size_t>(channel)] = std::move(c);
}

LineReader& reader_of(int channel, Site site) {
  Channel* c = open_channel(channel);
  if (!c) failure_stop(kBadFileNameOrNumber, site);
  if (c->output) failure_stop(kBadFileMode, site);
  return *c->reader;
}

Channel& writer_of(int channel, Site site) {
  Channel* c = open_channel(channel);
  if (!c) failure_stop(kBadFileNameOrNumber, site);
  if (!c->output) failure_stop(kBadFileMode, site);
  return *c;
}

// Copies the bytes that fill the buffer and writes it out; gives how many bytes it took.
size_t fill_and_write(Channel& c, const char* bytes, Site site) {
  const size_t room = kBufferSize - c.buffer.waiting_count;
  std::memcpy(c.buffer.bytes + c.buffer.waiting_count, bytes, room);
  c.buffer.waiting_count = kBufferSize;
  if (Error e = write_waiting(c)) stop_writing(c.typed_name, c.full_name, e, site);
  return room;
}

// A full buffer is written out at once, so a buffer between two puts always has room.
void put(Channel& c, const char* bytes, size_t count, Site site) {
  while (count >= kBufferSize - c.buffer.waiting_count) {
    const size_t taken = fill_and_write(c, bytes, site);
    bytes += taken;
    count -= taken;
  }
  std::memcpy(c.buffer.bytes + c.buffer.waiting_count, bytes, count);
  c.buffer.waiting_count += count;
}

}  // namespace

void open_input(std::string_view name, int channel, Site site) {
  open_channel_as(name, channel, false, site);
}

void open_output(std::string_view name, int channel, Site site) {
  open_channel_as(name, channel, true, site);
}

bool channel_detail::at_end_checked(int channel, Site site) {
  bool result = true;
  if (Error e = reader_of(channel, site).at_end(result)) stop_reading(channel, e, site);
  return result;
}

void channel_detail::stop_reading_non_input(int channel, Site site) {
  failure_stop(open_channel(channel) ? kInputPastEnd : kBadFileNameOrNumber, site);
}

void channel_detail::stop_reading(int channel, Error error, Site site) {
  const Channel* c = open_channel(channel);
  if (c == nullptr || !c->source || !c->source->failure_reason()) failure_stop(error, site);
  const FailedFileOperation failed{"read input", c->typed_name, c->full_name,
                                   *c->source->failure_reason()};
  failure_stop(error, site, {.file = &failed});
}

Text read_line(int channel, Site site) {
  Text line;
  read_line(channel, line, site);
  return line;
}

std::size_t read_bytes(int channel, char* buffer, std::size_t capacity, Site site) {
  reader_of(channel, site);  // the checks: open, and for input
  size_t got = 0;
  if (Error e = open_channel(channel)->source->fill(buffer, capacity, got)) {
    failure_stop(e, site);
  }
  return got;
}

void write_text(int channel, std::string_view text, Site site) {
  put(writer_of(channel, site), text.data(), text.size(), site);
}

void channel_detail::write_line_checked(int channel, std::string_view text, Site site) {
  Channel& c = writer_of(channel, site);
  // The line and its end do not fit the room left. Most such lines fill the buffer once: the
  // part that fills it, one write, the rest behind.
  if (text.size() >= kBufferSize - c.buffer.waiting_count) {
    text.remove_prefix(fill_and_write(c, text.data(), site));
    if (channel_detail::put_line_if_room(c.buffer, text)) return;
  }
  put(c, text.data(), text.size(), site);
  put(c, "\r\n", 2, site);
}

void close_channel(int channel, Site site) {
  if (!open_channel(channel)) return;
  if (Error e = close_one(channel)) {
    const ClosedChannel& closed = g_closed[static_cast<size_t>(channel)];
    stop_writing(closed.typed_name, closed.full_name, e, site);
  }
}

ClosedChannel closed_channel(int channel) {
  return in_range(channel) ? g_closed[static_cast<size_t>(channel)] : ClosedChannel{};
}

void close_all_channels(Site site) {
  for (int channel = 1; channel <= kChannelCount; ++channel) close_channel(channel, site);
}

void end_program(Site site) {
  close_all_channels(site);
  end_run({});
}

void close_every_channel(void (*on_error)(Error error)) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    if (Error e = close_one(channel); e && on_error) on_error(e);
  }
}

void keep_every_channel(void (*on_kept)(std::string_view import_file, std::string_view kept_in)) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    std::unique_ptr<Channel> c = std::move(g_channels[static_cast<size_t>(channel)]);
    if (!c) continue;
    set_input_reader(channel, nullptr);
    set_output_buffer(channel, nullptr);
    if (!c->output) {
      files::close_file(c->file.fd);
      continue;
    }
    // A file that had bytes keeps them: the first write would have emptied it.
    if (!c->empty_on_first_write || c->buffer.waiting_count > 0) (void)write_waiting(*c);
    std::string kept_in;
    if (c->output_file.keep(kept_in) && on_kept) on_kept(printable(c->full_name), printable(kept_in));
  }
}
