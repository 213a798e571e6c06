// A mail from a mail server: read, converted in a run folder of its own, delivered under the
// BID history's lock, archived, and one line logged.
#include "mta_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>

#include "check_report.h"
#include "mta_steps.h"
#include "run_posix.h"
#include "run_steps.h"

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Standard input whole, up to kMostMailBytes.
enum class Read { whole, too_large, failed };
Read read_standard_input(std::string& bytes, std::string& why) {
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      why = system_reason(errno);
      return Read::failed;
    }
    if (got == 0) return Read::whole;
    if (bytes.size() + static_cast<size_t>(got) > kMostMailBytes) return Read::too_large;
    bytes.append(block, static_cast<size_t>(got));
  }
}

void say_on_standard_error(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

class ServerMail {
 public:
  ServerMail(const std::string& feed, const Settings& settings, const std::string& workdir,
             const std::string& bin, const std::string& sender,
             const std::vector<std::string>& recipients)
      : feed_(feed), s_(settings), workdir_(workdir), bin_(bin), sender_(sender),
        recipients_(recipients),
        stamp_(stamp_of(std::chrono::system_clock::now(), ::getpid())),
        archive_(s_.archive.empty() ? workdir_ + "/archive" : s_.archive),
        folder_(workdir_ + "/mail/" + stamp_) {}

  int run();

 private:
  // The end: the reason on standard error when refused or put off, the log line, the folder
  // of this mail removed.
  int end(int status, const std::string& what) {
    if (status != kMtaDelivered) say_on_standard_error("mailfeed-run " + feed_ + ": " + what);
    const std::string line = mta_log_line(stamp_, sender_, recipients_, status, what) + "\n";
    const int log = ::open((workdir_ + "/log/mail.log").c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log >= 0) {
      (void)!::write(log, line.data(), line.size());
      ::close(log);
    }
    remove_tree(folder_);
    return status;
  }

  std::string feed_;
  const Settings& s_;
  std::string workdir_, bin_, sender_;
  std::vector<std::string> recipients_;
  std::string stamp_, archive_, folder_;
};

int ServerMail::run() {
  std::string why;
  if (std::string fault = mta_settings_fault(s_); !fault.empty()) {
    return end(kMtaTryAgain, "the feed's settings: " + fault);
  }
  for (const std::string& folder : {workdir_, workdir_ + "/log", workdir_ + "/mail", archive_}) {
    if (!make_folder(folder, why)) return end(kMtaTryAgain, why);
  }
  std::string mail;
  switch (read_standard_input(mail, why)) {
    case Read::whole:
      break;
    case Read::too_large:
      return end(kMtaBadMail, "the mail is longer than " +
                                  std::to_string(kMostMailBytes >> 20) + " MiB");
    case Read::failed:
      return end(kMtaTryAgain, "cannot read the mail: " + why);
  }

  // The run folder of this mail alone: the mail under a fixed name, drive C: with MAIL/.
  remove_tree(folder_);
  if (!make_folder(folder_, why) || !make_folder(folder_ + "/MAIL", why) ||
      !write_file(folder_ + "/" + std::string(kMailInput), mail, why)) {
    return end(kMtaTryAgain, why);
  }
  const std::string output_path = folder_ + "/inetfeed.out";
  const Descriptor output(::open(output_path.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!output.open()) return end(kMtaTryAgain, "cannot make " + output_path);
  std::vector<std::string> tool = {bin_ + "/inetfeed"};
  for (std::string& a : mta_tool_arguments(s_, sender_, recipients_)) tool.push_back(std::move(a));
  const ChildEnd converted = run_child(tool, folder_, {"MAILFEED_DRIVE_C=" + folder_},
                                       output.get());
  if (const int status = mta_tool_status(converted); status != kMtaDelivered) {
    // inetfeed's own line says why; the screen's lines around it do not.
    std::string said, reason;
    read_file(output_path, said, why);
    for (size_t at = 0; at < said.size();) {
      size_t end_of_line = said.find('\n', at);
      if (end_of_line == std::string::npos) end_of_line = said.size();
      const std::string_view line = std::string_view(said).substr(at, end_of_line - at);
      if (line.starts_with("inetfeed: ") && reason.empty()) {
        // "inetfeed: mail.eml line 1: mail 1 skipped: WHY" says WHY of the one mail.
        const size_t skipped = line.find(" skipped: ");
        reason = skipped == std::string_view::npos ? line : line.substr(skipped + 10);
      }
      at = end_of_line + 1;
    }
    if (reason.empty()) {
      reason = converted.signalled ? "inetfeed was ended by a signal"
                                   : "inetfeed ended with status " + std::to_string(converted.code);
    }
    return end(status, reason);
  }
  std::string batch;
  const std::string batch_path = folder_ + "/MAIL/mail.in";
  if (!read_file(batch_path, batch, why)) return end(kMtaTryAgain, "no batch: " + why);

  // The deliveries of every feed into one import file take turns under its BID history.
  History history;
  const std::string history_path =
      folder_of(s_.import_file) + "/." + name_of(s_.import_file) + ".bids";
  std::string history_text;
  if (!history.open(history_path, why) || !history.read(history_text, why)) {
    return end(kMtaTryAgain, why);
  }
  BidSet seen;
  read_seen(history_text, seen);
  const BatchCount count = count_batch(batch, seen);
  if (count.messages > 0 && count.repeats == count.messages) {
    // Handed over again after a delivery whose end the server did not hear.
    return end(kMtaDelivered, "delivered before: " + std::to_string(count.messages) +
                                  " message(s) already in the mail box's history");
  }
  // Every recipient or none: a message the mail box would drop or lose refuses the mail.
  if (count.delivered == 0 || count.refused > 0) {
    return end(kMtaBadMail, "the mail box would not take " +
                                std::to_string(count.messages - count.delivered) + " of its " +
                                std::to_string(count.messages) + " message(s)");
  }
  const std::vector<std::string> args = deliver_command(s_, bin_, archive_, batch_path);
  const ChildEnd delivered = run_child(args, folder_, {}, output.get());
  const int status = mta_delivery_status(deliver_end(delivered));
  if (status != kMtaDelivered) {
    return end(status, delivered.signalled
                           ? std::string("mailfeed-deliver was ended by a signal")
                           : "mailfeed-deliver ended with status " +
                                 std::to_string(delivered.code) +
                                 (status == kMtaTryAgain ? " (the mail box's lock held, or the "
                                                           "import file not written)"
                                                         : ""));
  }
  std::string also;
  if (!history.add(history_lines(count.bids, seen), why)) also = "; the BID history: " + why;
  // The mail as it came, beside the batches mailfeed-deliver archived.
  if (!move_file(folder_ + "/" + std::string(kMailInput), archive_ + "/mail." + stamp_ + ".eml",
                 why)) {
    also += "; the mail not archived: " + why;
  }
  return end(kMtaDelivered, "delivered: " + std::to_string(count.delivered) + " message(s)" + also);
}

}  // namespace

int run_mail_from_server(const std::string& feed, const Settings& settings,
                         const std::string& workdir, const std::string& bin,
                         const std::string& sender, const std::vector<std::string>& recipients) {
  ServerMail mail(feed, settings, workdir, bin, sender, recipients);
  return mail.run();
}
