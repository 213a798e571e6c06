// The decisions of one run of a feed.
#include "run_steps.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "check_report.h"
#include "configuration.h"
#include "line_reader.h"
#include "text.h"

namespace {

// MIRFEED.CFG's bytes as mirfeed1's channel gives them to its line reader.
class BytesSource : public ByteSource {
 public:
  // Keeps a view, not a copy, so the configuration bytes must outlive the source. In
  // mirfeed_output both live through the same call.
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  Error fill(char* buffer, size_t capacity, size_t& got) override {
    // Each call hands out the smallest of the caller's capacity, kBufferSize and what is left, and
    // drops those bytes from the view. Once everything is read, got is 0 with kNoError.
    got = std::min({capacity, static_cast<size_t>(kBufferSize), bytes_.size()});
    bytes_.copy(buffer, got);
    bytes_.remove_prefix(got);
    return kNoError;
  }

 private:
  std::string_view bytes_;
};

// Changes ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only 1 takes the singular, so a count of 0 reads "0 repeats".
std::string counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// Feeds the lines to a ConfigurationReader until it accepts or rejects the configuration, then
// checks the output name it collected. An accepted configuration can still be refused for that
// name.
std::optional<std::string> mirfeed_output(std::string_view cfg, std::string& error) {
  BytesSource source(cfg);
  LineReader lines(source);
  ConfigurationReader reader;
  ConfigurationState state = ConfigurationState::reading;
  while (state == ConfigurationState::reading) {
    bool ended = false;
    if (!reader.value_line_next()) {
      // The end is looked for only where no value line is due. A read error at this point counts
      // as the end, and end_of_file then decides whether the configuration is complete.
      if (lines.at_end(ended) != kNoError) ended = true;
    }
    if (ended) {
      state = reader.end_of_file();
      break;
    }
    Text line;
    if (const Error e = lines.next(line); e != kNoError) {
      // The line that failed is the one after those already read, hence the + 1; the rejection
      // message below needs none.
      error = "line " + std::to_string(lines.lines_read() + 1) + " cannot be read (error " +
              std::to_string(e) + ")";
      return std::nullopt;
    }
    state = reader.take(line);
  }
  if (state != ConfigurationState::accepted) {
    error = std::string(rejection_message(state)) + " (line " + std::to_string(lines.lines_read()) +
            ")";
    return std::nullopt;
  }
  const std::string output = reader.values().output_path;
  // What the run folder holds besides the batch, in any letter case, as the tool's name
  // resolution would find it.
  const std::string name = lower(output);
  // Both sides are lowered, since kMirfeedSettings is in capitals: "mirfeed.cfg" and "Mail" are
  // refused just as "MIRFEED.CFG" and "MAIL" are.
  const bool plain = !output.empty() && name != "." && name != ".." && name != lower(kToolInput) &&
                     name != lower(kMirfeedSettings) && name != "mail" &&
                     std::none_of(output.begin(), output.end(), [](char c) {
                       // The control byte test has to come first, because strchr would also find a
                       // NUL, as the terminator of its list. The cast keeps bytes above 0x7f from
                       // looking negative, and so like control bytes, where char is signed.
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                              std::strchr("/\\:*?", c) != nullptr;
                     });
  if (!plain) {
    error = "#OUTPUT \"" + printable(output) + "\" must be a plain file name";
    return std::nullopt;
  }
  return output;
}

// Only mirfeed1 takes its name from the configuration; for the other tools mirfeed_output is
// ignored and may be empty.
std::string batch_name(const Settings& settings, std::string_view mirfeed_output) {
  if (settings.tool == "mirfeed1") return std::string(mirfeed_output);
  if (settings.tool == "inetfeed") return "MAIL/mail.in";
  return "mail.in";
}

// Does not look at the tool. For an inbound feed read_settings has already refused these options
// with any tool but inetfeed, so orifeed1 and mirfeed1 get just "--" and the input name.
std::vector<std::string> tool_arguments(const Settings& settings) {
  std::vector<std::string> out;
  if (settings.fit) out.push_back("--fit");
  if (!settings.call.empty()) {
    out.push_back("--call");
    out.push_back(settings.call);
  }
  // 0 means not set; read_settings accepts no MAX_TEXT below 1.
  if (settings.max_text != 0) {
    out.push_back("--max-text");
    out.push_back(std::to_string(settings.max_text));
  }
  const std::pair<const char*, const std::string*> addressing[] = {
      {"--domain", &settings.domain},
      {"--senders", &settings.senders},
      {"--bulletins", &settings.bulletins},
      {"--authserv-id", &settings.authserv_id}};
  // An option and its value are two separate arguments, and an empty value leaves out both.
  for (const auto& [option, value] : addressing) {
    if (value->empty()) continue;
    out.push_back(option);
    out.push_back(*value);
  }
  // "--" keeps the input a name whatever it is; the tools read INPUT as their operand.
  out.push_back("--");
  out.push_back(std::string(kToolInput));
  return out;
}

std::vector<std::string> deliver_command(const Settings& settings, const std::string& bin,
                                         const std::string& archive, const std::string& batch) {
  std::vector<std::string> args = {bin + "/mailfeed-deliver", "--archive", archive};
  // Tests whether WAIT was given, not its value: WAIT=0 still passes "--wait 0".
  if (settings.wait) {
    args.push_back("--wait");
    args.push_back(std::to_string(*settings.wait));
  }
  if (settings.strict) args.push_back("--strict");
  // Ends the options, so that a batch path such as "-batch" is read as an operand.
  args.push_back("--");
  args.push_back(batch);
  args.push_back(settings.import_file);
  return args;
}

ToolEnd tool_end(const Settings& settings, ChildEnd end) {
  // The signal is tested before the code, because code then holds a signal number: signal 4 must
  // not pass for exit status 4.
  if (end.signalled) return ToolEnd::failed;
  if (end.code == 0) return ToolEnd::converted;
  // Status 4 is a success only when --fit was asked for; without it the run fails.
  if (end.code == 4 && settings.fit) return ToolEnd::converted_skipping;
  return ToolEnd::failed;
}

DeliverEnd deliver_end(ChildEnd end) {
  if (end.signalled) return DeliverEnd::killed;
  switch (end.code) {
    case 0: return DeliverEnd::delivered;
    case 5: return DeliverEnd::delivered_not_archived;
    case 3:
    case 4: return DeliverEnd::not_now;
    default: return DeliverEnd::refused;
  }
}

Settling::Settling(int settle_seconds, FileState first, Clock::time_point now)
    : settle_(settle_seconds), last_(first), start_(now), changed_(now) {}

Settling::Step Settling::look(const FileState& state, Clock::time_point now) {
  // Compares with the last state seen, not the first, so a file that changes and then changes back
  // has changed twice. Each change starts the settle time again.
  if (!(state == last_)) {
    last_ = state;
    changed_ = now;
  }
  // Tested before giving up, so a file that has settled is taken however late that is. With a
  // settle time of 0 the first look takes it, even if it has just changed.
  if (now - changed_ >= settle_) return Step::take;
  // Counted from the start, which no change moves: with 2 seconds to settle, a file still changing
  // is given up from 10 seconds on.
  if (now - start_ >= 5 * settle_) return Step::give_up;
  return Step::wait;
}

BatchCount count_batch(std::string_view batch, const BidSet& history) {
  BatchCount count;
  // The check works on a copy, so that history still tells the BIDs known before the batch from
  // those the batch itself brings.
  BidSet seen = history;
  ImportCheck check(seen, [&](const Verdict& v) {
    if (v.number == 0) return;  // text between messages
    ++count.messages;
    const SendFields fields = read_fields(v.send_line);
    switch (v.outcome) {
      case Outcome::imported:
      case Outcome::changed:
        ++count.delivered;
        // A message without a BID, or with an empty one, counts as delivered but leaves nothing
        // for the history.
        if (fields.has_bid && !fields.bid.empty()) count.bids.push_back(fields.bid);
        break;
      case Outcome::dropped:
        // Asks history, not seen: if NEW1 comes twice in a batch and is not in the history, the
        // second one is refused, not a repeat.
        if (fields.has_bid && history.contains(fields.bid)) {
          ++count.repeats;
        } else {
          ++count.refused;
        }
        break;
      case Outcome::lost: ++count.refused; break;
    }
  });
  check.add(batch);
  check.finish();
  return count;
}

std::string history_lines(const std::vector<std::string>& bids, const BidSet& history) {
  // Starts from the history and grows with each line written, so one lookup skips both known BIDs
  // and doubles within bids.
  BidSet added = history;
  std::string out;
  for (const std::string& bid : bids) {
    if (added.contains(bid)) continue;
    added.insert(bid);
    out += bid + "\n";
  }
  return out;
}

bool holds_text(std::string_view bytes) {
  // The length 6 is spelled out because the set holds a NUL, at which a plain literal would end.
  return bytes.find_first_not_of(std::string_view(" \t\r\n\0\x1a", 6)) != bytes.npos;
}

long long line_count(std::string_view bytes) {
  long long lines = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A CR directly before an LF is passed over and the LF counts, so CR LF is one line.
    // "a\r\nb\rc\nd" has three line ends, and the "d" behind them makes 4.
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      ++lines;
    }
  }
  // Empty input is treated as ending in a line end, which gives 0 lines.
  const char last = bytes.empty() ? '\n' : bytes.back();
  return lines + (last != '\n' && last != '\r' ? 1 : 0);
}

std::string stamp_of(std::chrono::system_clock::time_point when, long long pid) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return std::string(text) + "-" + std::to_string(pid);
}

std::string taken_name(std::string_view export_name, std::string_view stamp) {
  return std::string(export_name) + ".taken-" + std::string(stamp);
}

bool is_taken_name(std::string_view name, std::string_view export_name) {
  // The name must go on after the prefix, so "host.txt.taken-" with no stamp does not match. A
  // slash is refused, as name is a bare file name, not a path.
  const std::string prefix = std::string(export_name) + ".taken-";
  return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
         name.find('/') == name.npos;
}

std::string outcome_line(const RunReport& o) {
  const std::string head = o.feed + ": ";
  const std::string source = head + o.tool + " " + o.export_file + ": ";
  std::string line;
  switch (o.kind) {
    case RunReport::Kind::no_export:
      return head + "no export at " + o.export_file + ": nothing to convert";
    case RunReport::Kind::busy:
      return head + "another run of the feed holds " + o.where + ": nothing done";
    case RunReport::Kind::not_a_file:
      line = head + o.export_file + " is " + o.reason +
             ", no regular file: refused, nothing delivered";
      // Without where the line ends here and claims no move.
      if (!o.where.empty()) line += "; moved aside as " + o.where;
      return line;
    case RunReport::Kind::still_written:
      return head + o.export_file + " is still being written (" + o.reason +
             "): not taken, nothing delivered; a later run takes it";
    case RunReport::Kind::quiet_night:
      return source + "no message in it, nothing delivered; export archived as " + o.where;
    case RunReport::Kind::no_message:
      return source + counted(o.lines, "line", "lines") + " but no message in it: no export of " +
             o.tool + "? Nothing delivered; export kept as " + o.where;
    case RunReport::Kind::delivered:
      line = source + counted(o.count.delivered, "message", "messages") + " delivered to " +
             o.import_file + ", " + counted(o.count.repeats, "repeat", "repeats") +
             " of BIDs delivered there before (the mail box drops them), " +
             std::to_string(o.count.refused) + " refused by the mail box";
      if (o.skipped) line += ", mails skipped by inetfeed --fit (named in the log " + o.log + ")";
      line += "; export archived as " + o.where;
      if (!o.also.empty()) line += "; " + o.also;
      return line;
    case RunReport::Kind::not_delivered:
      line = head + "NOT delivered: " + o.reason + "; export ";
      line += o.waits
                  ? "waits in " + o.where + " for the next run"
                  : "kept as " + o.where + " (move it to " + o.export_file + " to run it again)";
      if (!o.log.empty()) line += "; log " + o.log;
      return line;
  }
  // Each kind listed above returns inside the switch; this return serves a value outside them.
  return line;
}
