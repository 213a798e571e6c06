// One run of the outbound feed from settings on the command line, as the feed's runner gives
// them: the whole run on real files for the tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outbound_posix.h"

int main(int argc, char** argv) {
  OutboundSettings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--forward") s.forward = value;
    else if (key == "--domain") s.domain = value;
    else if (key == "--sendmail") s.sendmail = value;
    else if (key == "--import") s.import_file = value;
    else if (key == "--state") s.state = value;
    else if (key == "--deliver") s.deliver = value;
    else if (key == "--wait") s.wait_seconds = std::atoi(value.c_str());
    else if (key == "--sendmail-limit") s.sendmail_seconds = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "outbound: unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0 || s.forward.empty() || s.domain.empty() || s.import_file.empty() ||
      s.state.empty() || s.deliver.empty()) {
    std::fprintf(stderr, "usage: outbound --forward F --domain D --import I --state DIR --deliver P "
                         "[--sendmail P] [--wait S]\n");
    return 2;
  }
  std::string line;
  const int status = run_outbound(s, line);
  std::printf("outbound: %s\n", line.c_str());
  return status;
}
