// The display for a stream that is not a terminal: screen output as bytes, held and sent in
// large writes. The counter line of every record goes into the held bytes inline in the tool's
// loop; everything else goes by steps in stream_posix.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "byte_scan.h"
#include "display.h"

/// Screen output as bytes: each CR and each LF as CR LF, a TAB as itself with the column moved
/// to the next multiple of eight, nothing drawn, nothing positioned; the fit rule counted from
/// the bytes since the last line end. The bytes are held and sent before a key is read, at the
/// end, when 64 KiB are held, and at the first clock reading of a tick 100 ms after the oldest
/// of them was shown.
class StreamDisplay final : public Display {
 public:
  /// Bytes held at most; they are sent when that many are held.
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 16;

  explicit StreamDisplay(int fd) : fd_(fd) {}
  ~StreamDisplay() override { flush(); }

  void clear_screen() override {}
  void locate(int, int) override {}
  void show(std::string_view text, bool fit, bool line_end) override {
    if (takes_whole(text, fit)) {
      append(text.data(), text.size(), text.size(), line_end);
      return;
    }
    show_by_steps(text, fit, line_end);
  }
  void report(std::string_view bytes) override;
  void beep() override {}  // a BEL byte in a log or a pipe helps nobody
  bool labels_shown() const override { return false; }
  void toggle_labels() override {}

  void edit_begin() override {}
  void edit_show(const LineEditor&) override {}
  void edit_end(const LineEditor& editor) override { show(editor.line(), false, true); }
  void edit_break(const LineEditor& editor) override { show(editor.line(), false, false); }

  void flush() override;
  std::string write_failure() const override;
  // A tick comes with every block read or written; tick_reads_clock counts them inline, and
  // this reads the clock.
  void tick() override;

  /// The ticks: true at every 16th while bytes are held, when the clock is to be read; a few
  /// microseconds of converting lie between two.
  bool tick_reads_clock() {
    if (count_ == 0 || ++ticks_since_clock_ < 16) return false;
    ticks_since_clock_ = 0;
    return true;
  }

  /// The number text (sign or blank, digits, blank), then a line end, with the fit rule.
  void show_number_line(int number) {
    if (number != number_.number) set_number_text(number);
    const std::string_view text(number_.bytes, number_.size);
    // A number text holds no byte that moves the column its own way; its block of sixteen is
    // copied whole, the slack behind the held bytes taking what lies beyond the text.
    if (has_room(text.size()) && !breaks_first(text, true)) {
      append(number_.bytes, sizeof number_.bytes, number_.size, true);
      return;
    }
    show_by_steps(text, true, true);
  }

 private:
  // Room behind kMaxHeld, so that a number text's block of sixteen may be copied whole.
  static constexpr std::size_t kSlack = 16;

  // The room test: bytes are held already (the first of them starts the send clock), and the
  // text and a line end go in with room to spare, so that fewer than kMaxHeld stay held.
  bool has_room(std::size_t size) const { return count_ != 0 && size + 2 < kMaxHeld - count_; }

  // The fit rule: a text longer than the columns left, with the cursor past column 1.
  bool breaks_first(std::string_view text, bool fit) const {
    return fit && !text.empty() && column_ != 1 && static_cast<long>(text.size()) > 81L - column_;
  }

  // True when the text and its line end go in whole at once: there is room, the fit rule
  // writes no line end first, and no byte moves the column its own way (CR, LF and TAB are
  // below 0x0E, and no byte of ordinary text is).
  bool takes_whole(std::string_view text, bool fit) const {
    const char* const end = text.data() + text.size();
    return has_room(text.size()) && !breaks_first(text, fit) &&
           first_below(text.data(), end, 0x0E) == end;
  }

  // Puts `copied` bytes from `from`, of which the first `size` are shown, and a line end when
  // asked, into the held bytes that has_room allows.
  void append(const char* from, std::size_t copied, std::size_t size, bool line_end) {
    char* const place = bytes_.get() + count_;
    std::memcpy(place, from, copied);
    count_ += size;
    column_ += static_cast<long>(size);
    if (line_end) {
      place[size] = '\r';
      place[size + 1] = '\n';
      count_ += 2;
      column_ = 1;
    }
  }

  // show for every text that takes_whole does not allow.
  void show_by_steps(std::string_view text, bool fit, bool line_end);
  void show_in_runs(std::string_view text, bool line_end);
  void put(std::string_view bytes);
  void line_break();
  void set_number_text(int number);

  int fd_;
  std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(kMaxHeld + kSlack);
  std::size_t count_ = 0;
  int write_failure_ = 0;  // errno of the first write that failed
  // The column of the next byte, counted from the bytes since the last line end.
  long column_ = 1;
  // Ticks since the clock was last read for the held bytes.
  int ticks_since_clock_ = 0;
  std::chrono::steady_clock::time_point held_since_;
  // The number text of show_number_line, kept from the last call: the tools show their counter
  // for every line, and it changes once a record.
  struct NumberText {
    int number = 0;
    char bytes[kSlack] = {' ', '0', ' '};
    std::size_t size = 3;
  } number_;
};
