// A feed's settings: the lines KEY=VALUE of its FEED.conf, read as data and checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What a feed's settings say, with the defaults filled in.
struct Settings {
  std::string tool;          ///< orifeed1, mirfeed1 or inetfeed
  std::string import_file;   ///< the mail box's import file
  std::string export_file;   ///< the export; /var/spool/mailfeed/FEED.txt unless set
  std::string mirfeed_cfg;   ///< mirfeed1's MIRFEED.CFG
  std::optional<int> wait;   ///< mailfeed-deliver's --wait
  bool strict = false;       ///< mailfeed-deliver's --strict
  std::string archive;       ///< delivered batches and exports; empty for WORKDIR/archive
  int settle = 5;            ///< seconds the export must stay unchanged before it is taken
  bool fit = false;          ///< inetfeed --fit
  std::string call;          ///< inetfeed --fit --call
  int max_text = 0;          ///< inetfeed --fit --max-text; 0 for inetfeed's own default
  // The gateway's addressing of inetfeed --fit, and of mail from a mail server.
  std::string domain;        ///< --domain: the gateway's mail domains, parted by commas
  std::string senders;       ///< --senders: the file of addresses allowed a call
  std::string bulletins;     ///< --bulletins: the addressees that make a bulletin
  std::string authserv_id;   ///< --authserv-id: the site's own Authentication-Results
  // An outbound feed (FORWARD= set) takes the mail box's forward file to the mail system; its
  // mail goes out from the first of the DOMAIN= domains.
  std::string forward;       ///< the mail box's forward file
  std::string sendmail = "/usr/sbin/sendmail";  ///< the mail system's sendmail
};

/// The longest WAIT and SETTLE, in seconds.
inline constexpr int kMostWait = 3600;
inline constexpr int kMostSettle = 600;
/// The largest MAX_TEXT, in bytes, as inetfeed --max-text takes it.
inline constexpr int kMostMaxText = 64 << 20;

/// True when `feed` may name a feed: it becomes part of paths, so letters, digits, '_', '-'
/// and '.', not first.
bool is_feed_name(std::string_view feed);

/// Reads the settings file's `text` for the feed `feed`; `file` names it in a refusal. A
/// refusal names the line and what is wrong with it, each byte of the line shown readably.
std::optional<Settings> read_settings(std::string_view text, std::string_view feed,
                                      std::string_view file, std::string& error);
