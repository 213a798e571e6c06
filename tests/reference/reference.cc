// The conversions of ORIFEED1, MIRFEED1 and INETFEED read plainly, each as one routine that
// walks its lines from the first to the last.
#include "reference.h"

#include <algorithm>
#include <cstddef>

namespace reference {
namespace {

constexpr int kTextLimit = 32767;
constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kInputPastEnd = 62;

// A failed operation: the run ends with this error number.
struct Stopped {
  int error;
};

[[noreturn]] void stop(int error) { throw Stopped{error}; }

// The text operations, 1-based as the tools count.

int length(const std::string& t) { return static_cast<int>(t.size()); }

// True when key stands in t from the 1-based place on. Byte by byte: a comparison of whole
// strings would be a library call that the fuzzer hooks.
bool stands_at(const std::string& t, int place, const std::string& key) {
  if (place < 1 || place - 1 + length(key) > length(t)) return false;
  for (int i = 0; i < length(key); ++i) {
    if (t[static_cast<size_t>(place - 1 + i)] != key[static_cast<size_t>(i)]) return false;
  }
  return true;
}

bool begins(const std::string& t, const std::string& key) { return stands_at(t, 1, key); }

std::string left(const std::string& t, int n) {
  if (n < 0) stop(kIllegalFunctionCall);
  if (n >= length(t)) return t;
  return t.substr(0, static_cast<size_t>(n));
}

std::string right(const std::string& t, int n) {
  if (n < 0) stop(kIllegalFunctionCall);
  if (n >= length(t)) return t;
  return t.substr(t.size() - static_cast<size_t>(n));
}

std::string mid(const std::string& t, int s, int n) {
  if (n < 0) stop(kIllegalFunctionCall);
  if (s < 1) stop(kIllegalFunctionCall);
  if (s > length(t)) return "";
  return t.substr(static_cast<size_t>(s - 1), static_cast<size_t>(n));
}

// mid(t, i, 1) as a byte; 0 beyond the end of t.
char byte_at(const std::string& t, int i) {
  if (i < 1) stop(kIllegalFunctionCall);
  return i <= length(t) ? t[static_cast<size_t>(i - 1)] : '\0';
}

// The line less its first k bytes, whatever they are.
std::string less_first(const std::string& t, int k) { return right(t, length(t) - k); }

// Pieces joined one after the other, each join held to the text limit.
std::string join(std::initializer_list<std::string> pieces) {
  std::string all;
  for (const std::string& piece : pieces) {
    all += piece;
    if (length(all) > kTextLimit) stop(kIllegalFunctionCall);
  }
  return all;
}

// A position or count kept in 16 bits.
int fits_16_bits(int n) {
  if (n > 32767 || n < -32768) stop(kOverflow);
  return n;
}

// The record counter goes on from 32767 at -32768.
int counted(int counter) { return counter == 32767 ? -32768 : counter + 1; }

std::string count_shown(int counter) { return "count " + std::to_string(counter); }

// The input channel: at_end and read_line over the lines read beforehand. A line that could not
// be read stops the run when it is asked for, not before: at_end still sees bytes there.
class Input {
 public:
  explicit Input(std::string_view bytes) : file_(read_lines(bytes)) {}

  bool at_end() const { return next_ == file_.lines.size() && file_.error == 0; }

  std::string read_line() {
    if (next_ == file_.lines.size()) stop(file_.error != 0 ? file_.error : kInputPastEnd);
    return file_.lines[next_++];
  }

  /// The next line into `line`; false when the input is used up.
  bool next(std::string& line) {
    if (at_end()) return false;
    line = read_line();
    return true;
  }

 private:
  Lines file_;
  size_t next_ = 0;
};

const std::string kEndPhrase = "End Of Message";

// True when `phrase` stands in t starting at any place.
bool holds(const std::string& t, const std::string& phrase) {
  for (int i = 1; i + length(phrase) - 1 <= length(t); ++i) {
    if (stands_at(t, i, phrase)) return true;
  }
  return false;
}

// The body phase of both export converters, to the end line. False when the input ran out.
bool copy_body(Input& in, Run& run, int& counter) {
  std::string line;
  for (;;) {
    if (!in.next(line)) return false;
    if (begins(line, "Path")) continue;
    if (begins(line, "/EX") || begins(line, "/ex")) {
      run.written.push_back(line);
      counter = counted(counter);
      ++run.messages;
      return true;
    }
    if (holds(line, kEndPhrase)) continue;
    run.written.push_back(line);
  }
}

// The seek phase of both export converters, to the first "From:" line. False when the input ran
// out. `each_line` is called for every line read.
template <class EachLine>
bool seek_header(Input& in, Run& run, EachLine each_line) {
  std::string line;
  for (;;) {
    if (!in.next(line)) return false;
    each_line();
    if (line.empty()) {
      run.written.push_back("");
    } else if (begins(line, "From:")) {
      return true;
    }
  }
}

}  // namespace

Lines read_lines(std::string_view bytes) {
  Lines file;
  // Nothing behind the end mark is ever read.
  const std::string_view data = bytes.substr(0, bytes.find('\x1a'));
  // A file whose first 512 bytes hold an LF and no CR, as one written on Linux, has LF line
  // ends: LF ends a line and takes a CR right before it along, any other CR is data. The tools
  // read such files so, and their tests pin it; every other file has CR line ends.
  const std::string_view first_block = data.substr(0, 512);
  const bool lf_line_ends = first_block.find('\n') != std::string_view::npos &&
                            first_block.find('\r') == std::string_view::npos;
  // The bytes of the line in hand; a line is made of them once it has ended.
  std::string taken(std::min(data.size(), static_cast<size_t>(kTextLimit)), '\0');
  size_t i = 0;
  while (i < data.size()) {
    int size = 0;
    while (i < data.size()) {
      const char c = data[i];
      ++i;
      const bool lf_follows = i < data.size() && data[i] == '\n';
      if (lf_line_ends) {
        if (c == '\n') break;
        if (c == '\r' && lf_follows) {
          ++i;
          break;
        }
      } else if (c == '\r') {
        // A CR right after an LF taken into the line is data; any other CR ends the line and
        // takes one LF right behind it along.
        const bool after_lf = size > 0 && taken[static_cast<size_t>(size - 1)] == '\n';
        if (!after_lf) {
          if (lf_follows) ++i;
          break;
        }
      }
      if (c == '\0') continue;
      if (size == kTextLimit) {
        file.error = kIllegalFunctionCall;
        return file;
      }
      taken[static_cast<size_t>(size++)] = c;
    }
    file.lines.emplace_back(taken, 0, static_cast<size_t>(size));
  }
  return file;
}

Run orifeed1(std::string_view input) {
  Run run;
  Input in(input);
  std::string to_value, bid_value, title_value;
  int counter = 0;
  try {
    for (;;) {
      run.screen.push_back(count_shown(counter));
      if (!seek_header(in, run, [] {})) return run;

      std::string line, from_line, from_value;
      for (;;) {
        if (!in.next(line)) return run;
        if (line.empty()) {
          run.written.push_back("");
        } else if (begins(line, "To  :")) {
          to_value = less_first(line, 6);
        } else if (begins(line, "BID :")) {
          bid_value = less_first(line, 6);
        } else if (begins(line, "Title:")) {
          title_value = less_first(line, 7);
        } else if (begins(line, "From:")) {
          from_line = line;
          from_value = less_first(line, 6);
          break;
        }
      }

      // The sender is the From value up to its first "@"; the addressee the To value with
      // every space taken out.
      const std::string sender = from_value.substr(0, from_value.find('@'));
      std::string addressee = to_value;
      addressee.erase(std::remove(addressee.begin(), addressee.end(), ' '), addressee.end());
      const std::string send_line = join({"SB ", addressee, " <", sender, " $", bid_value});
      for (const std::string& l : {send_line, title_value, std::string(),
                                   std::string("* Scavelle - XQ4ZRV & QD7NOY - QUORMAX v1.40 *"),
                                   std::string(), std::string(), from_line}) {
        run.written.push_back(l);
      }

      if (!copy_body(in, run, counter)) return run;
    }
  } catch (const Stopped& stopped) {
    run.stop = stopped.error;
  }
  return run;
}

Settings mirfeed1_settings(std::string_view settings_file) {
  Settings settings;
  Input in(settings_file);
  try {
    for (;;) {
      if (in.at_end()) {
        settings.outcome = Settings::Outcome::syntax_rejected;
        return settings;
      }
      const std::string line = in.read_line();
      // The value line is read without a look for the end first.
      if (begins(line, "#CB-CALL")) {
        settings.cb_call = in.read_line();
      } else if (begins(line, "#OUTPUT")) {
        settings.output_path = in.read_line();
      } else if (begins(line, "#ROUTE")) {
        settings.route = in.read_line();
      } else if (begins(line, "#TEXTHEADER")) {
        break;
      } else {
        settings.outcome = Settings::Outcome::syntax_rejected;
        return settings;
      }
    }
    for (int count = 0;; ++count) {
      if (count == 6) {
        settings.outcome = Settings::Outcome::too_many_rejected;
        return settings;
      }
      if (in.at_end()) return settings;
      settings.text_header_lines.push_back(in.read_line());
    }
  } catch (const Stopped& stopped) {
    settings.outcome = Settings::Outcome::stopped;
    settings.stop = stopped.error;
  }
  return settings;
}

Run mirfeed1(const Settings& settings, std::string_view input) {
  Run run;
  Input in(input);
  std::string to_value, bid_value, title_value;
  int cut_position = 0;
  int counter = 0;
  bool unproto = false;
  // The BID recovery's own values, kept from one unproto message to the next.
  std::string last_routing_line;
  int bid_start = 0;
  try {
    for (;;) {
      run.screen.push_back(count_shown(counter));
      if (!seek_header(in, run, [&] { unproto = false; })) return run;

      std::string line, from_line;
      for (;;) {
        if (!in.next(line)) return run;
        if (line.empty()) {
          run.written.push_back("");
        } else if (begins(line, "To  :")) {
          to_value = less_first(line, 6);
        } else if (begins(line, "BID :") && right(line, 11) != "UNPROTO_MSG") {
          bid_value = less_first(line, 6);
        } else if (begins(line, "BID :")) {
          unproto = true;
        } else if (begins(line, "Title:")) {
          title_value = less_first(line, 7);
        } else {
          if (unproto) {
            unproto = false;
            // The run of routing lines: each line looked at is shown on row 2, the last
            // routing line kept.
            for (;;) {
              run.screen.push_back("row 2: " + line);
              if (line.empty() || !begins(line, "R:")) break;
              last_routing_line = line;
              if (!in.next(line)) return run;
            }
            const std::string& r = last_routing_line;
            for (int i = 1; i <= length(r); ++i) {
              // A line with a marker never fails, a marker that ends a line at the text
              // limit too: its BID is empty.
              const char first = byte_at(r, i);
              if ((first == '$' || first == '\xfe') && byte_at(r, i + 1) == ':') {
                bid_start = i + 2;
                break;
              }
            }
            int space = 0;
            for (int j = bid_start; j <= length(r); ++j) {
              if (byte_at(r, j) == ' ') {
                space = j;
                break;
              }
            }
            bid_value = space != 0 ? mid(r, bid_start, space - bid_start)
                                   : mid(r, bid_start, length(r) + 1 - bid_start);
          }
          if (begins(line, "From:")) {
            from_line = line;
            break;
          }
        }
      }

      // The send line. Without an "@" in the To value the cut position stays as it was.
      for (int i = 1; i <= length(to_value); ++i) {
        if (byte_at(to_value, i) == '@') {
          cut_position = i;
          break;
        }
      }
      to_value = left(to_value, cut_position);
      int space = 0;
      for (int i = 1; i <= length(to_value); ++i) {
        if (byte_at(to_value, i) == ' ') {
          space = i;
          break;
        }
      }
      std::string send_line;
      if (space != 0) {
        cut_position = space - 1;
        send_line = join({"SB ", left(to_value, cut_position), "@", settings.route, " <",
                          settings.cb_call, " $", bid_value});
      } else {
        send_line = join({"SB ", left(to_value, cut_position), settings.route, " <",
                          settings.cb_call, " $", bid_value});
      }
      run.written.push_back(send_line);
      run.written.push_back(title_value);
      run.written.push_back("");
      run.written.push_back("* * Mail Transfer from 144 Mhz packet by ZK8WUT **");
      run.written.push_back("");
      for (const std::string& header : settings.text_header_lines) run.written.push_back(header);
      run.written.push_back(from_line);

      if (!copy_body(in, run, counter)) return run;
    }
  } catch (const Stopped& stopped) {
    run.stop = stopped.error;
  }
  return run;
}

Run inetfeed(std::string_view input) {
  Run run;
  Input in(input);
  bool first_date_seen = false;
  int counter = 0;
  std::string from_line, sender_call, bid_text;
  int local_start = 0, at_position = 0, close_position = 0;
  try {
    std::string line;
    while (in.next(line)) {
      run.screen.push_back(count_shown(counter));
      if (begins(line, "Date:")) {
        if (!first_date_seen) {
          first_date_seen = true;
        } else {
          run.written.push_back("/EX");
          counter = counted(counter);
          ++run.messages;
        }
      } else if (begins(line, "Message-ID:")) {
        const int n = length(line);
        for (int j = 1; j <= n; ++j) {
          const char c = byte_at(line, j);
          if (c == '<') local_start = fits_16_bits(j + 1);
          if (c == '@') at_position = j;
          if (c == '>') {
            close_position = j;
            break;
          }
        }
        const std::string local_part = mid(line, local_start, at_position - local_start);
        if (local_part != "0") {
          const std::string domain_part =
              mid(line, fits_16_bits(at_position + 1), close_position - at_position - 1);
          bid_text = join({"$", local_part, "_", domain_part});
        }
      } else if (begins(line, "From:")) {
        from_line = line;
      } else if (begins(line, "To:")) {
        const int n = length(from_line);
        for (int p = 1; p <= n; ++p) {
          if (byte_at(from_line, p) == '@') {
            sender_call = mid(from_line, 7, p - 7);
            break;
          }
        }
        for (int p = 1; p <= length(line); ++p) {
          if (byte_at(line, p) == '@') {
            line = join({left(line, p), "ZOPRAK"});
            break;
          }
        }
        run.written.push_back(
            join({"SB ", right(line, length(line) - 3), " <", sender_call, " ", bid_text}));
        bid_text = "";
      } else if (begins(line, "Subject:")) {
        run.written.push_back(right(line, length(line) - 9));
        run.written.push_back(join({"\r", from_line, "\r"}));
      } else if (begins(line, "Bid:") || begins(line, "BID:") || begins(line, "XQ4ZRV")) {
        // dropped
      } else {
        run.written.push_back(line);
      }
    }
    // The last message ends with the input; there is none before the first "Date:" line.
    if (first_date_seen) ++run.messages;
    run.written.push_back("/EX");
  } catch (const Stopped& stopped) {
    run.stop = stopped.error;
  }
  return run;
}

}  // namespace reference
