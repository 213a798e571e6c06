// mailfeed-run FEED: one run of a mail feed, as its systemd unit or a cron job starts it. Takes
// the feed's export, converts it with the feed's tool in the feed's working folder, checks the
// batch, delivers it into the mail box's import file with mailfeed-deliver, archives the batch
// and the export, and says in one line on standard output what happened (feed_run.cc). The
// tools' screen output, the check's report and the delivery's line go to a log file of the run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "command_line.h"
#include "feed_run.h"
#include "mta_run.h"
#include "mta_steps.h"
#include "outbound_feed.h"
#include "run_posix.h"
#include "run_steps.h"
#include "settings.h"
#include "text.h"

namespace {

const Program kProgram = {
    .name = "mailfeed-run",
    .operands = "FEED",
    .about =
        "Converts the export of the mail feed FEED with its tool, checks the batch, delivers\n"
        "it into the mail box's import file and archives the batch and the export; one line\n"
        "on standard output says what happened. Settings:\n"
        "${CONFIGURATION_DIRECTORY:-/etc/mailfeed}/FEED.conf; working folder:\n"
        "${STATE_DIRECTORY:-/var/lib/mailfeed/FEED}. Runs as the feed's user, not as root.\n",
    .options = {kMtaOptions},
    .more =
        "Exit status: 0 delivered, or no export, or an empty one; 1 the run failed (the line\n"
        "says what was done and where the export is); 2 a usage or setting error; 3 the export\n"
        "was still being written: left for a later run; 4 the export was written into after it\n"
        "was taken (what was taken is delivered, the rest kept); 65 text but no message in\n"
        "the export; 66 the export is no regular file (a link, FIFO, device): refused; 75\n"
        "another run of FEED is going on; 77 started as root.\n",
};

// A mail server bounces mail for any status it does not know as passing: with a mail on
// standard input, a setting the site must fix puts the mail off instead.
int refusal_status = kUsage;

[[noreturn]] void refuse(const std::string& why) {
  const std::string text = std::string(kProgram.name) + ": " + why + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(refusal_status);
}

std::string first_folder(const char* variable, const std::string& otherwise) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == 0) return otherwise;
  const std::string all = value;
  return all.substr(0, all.find(':'));
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = read_command_line(kProgram, argc, argv);
  if (command.action == CommandLine::Action::version) {
    end_with_text(kProgram, version_line(kProgram.name, package_version()), 0);
  }
  if (command.operands.empty()) end_with_usage_error(kProgram, "give a FEED name");
  if (command.operands.size() > 1) end_with_usage_error(kProgram, "one FEED only");
  const std::string feed = command.operands[0];
  if (command.has("sender") || command.has("recipient")) refusal_status = kMtaTryAgain;
  if (!is_feed_name(feed)) {
    refuse("feed name \"" + printable(feed) + "\": use letters, digits, '_', '-' and '.'");
  }
  // Every file a run makes is the feed user's own: archives and logs hold the feed's mail.
  ::umask(077);
  if (::geteuid() == 0 || ::getuid() == 0) {
    const std::string text =
        std::string(kProgram.name) + ": " + feed +
        ": not run as root, so that no file of the feed becomes root's; run it "
        "as the feed's user: runuser -u mailfeed -- mailfeed-run " +
        feed + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return kAsRoot;
  }

  const std::string config =
      first_folder("CONFIGURATION_DIRECTORY", "/etc/mailfeed") + "/" + feed + ".conf";
  std::string text, error;
  if (!read_file(config, text, error, true))
    refuse("cannot read the settings " + config + ": " + error);
  const std::optional<Settings> settings = read_settings(text, feed, config, error);
  if (!settings) refuse(error);
  const std::string workdir = first_folder("STATE_DIRECTORY", "/var/lib/mailfeed/" + feed);
  if (workdir.size() < 2 || workdir.front() != '/') {
    refuse("the working folder \"" + printable(workdir) + "\" is no absolute path below /");
  }
  const std::string archive = settings->archive.empty() ? workdir + "/archive" : settings->archive;
  // The archive must not be a folder the run empties or takes exports from, nor one the
  // exporters can read.
  bool archive_refused = archive == workdir || same_file(archive, workdir);
  for (const std::string& own : {workdir + "/run", workdir + "/taken", workdir + "/failed",
                                 folder_of(settings->export_file)}) {
    archive_refused = archive_refused || archive == own || archive.starts_with(own + "/") ||
                      same_file(archive, own);
  }
  if (archive_refused) {
    refuse(config + ": ARCHIVE=" + archive + " is a folder the run empties or takes exports from");
  }

  // One mail from a mail server, on standard input.
  if (command.has("sender") || command.has("recipient")) {
    if (!command.has("sender") || !command.has("recipient")) {
      end_with_usage_error(kProgram, "--sender and --recipient come together");
    }
    if (!settings->forward.empty()) {
      refuse(config + ": an outbound feed (FORWARD=) takes no mail from a mail server");
    }
    std::string bin = first_folder("MAILFEED_RUN_BIN", "");
    if (bin.empty()) bin = folder_of(folder_of(folder_of(own_path()))) + "/bin";
    return run_mail_from_server(feed, *settings, workdir, bin, *command.last("sender"),
                                command.every("recipient"));
  }

  std::string cfg, output;
  if (settings->tool == "mirfeed1") {
    if (!read_file(settings->mirfeed_cfg, cfg, error, true)) {
      refuse("cannot read " + settings->mirfeed_cfg + ": " + error);
    }
    const std::optional<std::string> name = mirfeed_output(cfg, error);
    if (!name) refuse(settings->mirfeed_cfg + ": " + error + " for mailfeed-run");
    output = *name;
  }

  // The tools stand in the bin folder beside the lib folder this program is installed in;
  // MAILFEED_RUN_BIN names another (a build tree's).
  std::string bin = first_folder("MAILFEED_RUN_BIN", "");
  if (bin.empty()) bin = folder_of(folder_of(folder_of(own_path()))) + "/bin";
  if (!settings->forward.empty()) return run_outbound_feed(feed, *settings, workdir, bin);
  return run_feed({feed, *settings, workdir, bin, cfg, batch_name(*settings, output)});
}
