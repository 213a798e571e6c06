// An outbound feed's run under mailfeed-run.
#include "outbound_feed.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outbound_posix.h"
#include "text.h"

// Translates a feed's settings into those of the outbound run, makes the working folder, runs it
// and prints one line whatever the outcome.
int run_outbound_feed(const std::string& feed, const Settings& settings, const std::string& workdir,
                      const std::string& bin) {
  OutboundSettings s;
  s.forward = settings.forward;
  // Only the first domain counts: "a.nl,b.nl" gives "a.nl". Without a comma, find() returns npos
  // and the whole text is taken.
  s.domain = settings.domain.substr(0, settings.domain.find(','));
  s.sendmail = settings.sendmail;
  s.import_file = settings.import_file;
  s.state = workdir;
  s.deliver = bin + "/mailfeed-deliver";
  s.wait_seconds = settings.wait.value_or(60);
  std::string line;
  // This status stands when the folder cannot be made and run_outbound is not called.
  int status = kOutboundKept;
  if (::mkdir(workdir.c_str(), 0700) != 0 && errno != EEXIST) {
    line = "the working folder " + printable(workdir) + ": " + std::strerror(errno) +
           "; nothing done";
  } else {
    status = run_outbound(s, line);
  }
  const std::string text = feed + ": outbound " + printable(settings.forward) + ": " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return status;
}
