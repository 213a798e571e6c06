// One run of the outbound feed: the mail box's forward file taken under its lock, each message
// handed to the mail system or answered by a note through the import file, and the record that
// lets a run stopped at any moment lose nothing.
#pragma once

#include <string>

/// The feed's settings.
struct OutboundSettings {
  std::string forward;        ///< the forward file the mail box appends to (FORWARD=)
  std::string domain;         ///< the gateway's mail domain (DOMAIN=)
  std::string sendmail = "/usr/sbin/sendmail";  ///< the mail system's sendmail (SENDMAIL=)
  std::string import_file;    ///< the mail box's import file, for the notes back (IMPORT=)
  std::string state;          ///< the feed's working folder: the record, the notes, the archive
  std::string deliver;        ///< the mailfeed-deliver program
  int wait_seconds = 60;      ///< how long mailfeed-deliver waits for the import file's lock
  int sendmail_seconds = 300; ///< how long one sendmail may take before it is stopped
};

/// Exit statuses of a run.
enum OutboundStatus { kOutboundDone = 0, kOutboundKept = 1, kOutboundBusy = 75 };

/// One run. The forward file is moved aside beside itself ("inet.fwd.taken.<UTC time>") under
/// the lock the mail box honours ("inet.lck"), so the mail box waits only for a rename; the
/// taken files are worked through in order and removed once every message in them is handed
/// over or answered. `line` says what was done: mails handed over, notes sent back, messages
/// kept and why. Kept messages (the mail system not there or not taking mail now, the import
/// file not reachable) give kOutboundKept; another run going on gives kOutboundBusy.
int run_outbound(const OutboundSettings& settings, std::string& line);
