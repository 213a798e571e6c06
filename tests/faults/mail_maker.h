// Input files made from a seed: host export files and Internet mail files with lines of every
// length up to past a block, the line kinds the tools act on, and bytes of every value.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace faults {

/// An input as its lines (each written with CR LF), and places where a line that is its key
/// alone stops the tool: inside a message's header, or for INETFEED anywhere.
struct MadeInput {
  std::vector<std::string> lines;
  std::vector<size_t> stop_places;

  std::string bytes() const { return bytes_of(lines.size()); }
  /// The first `count` lines only.
  std::string bytes_of(size_t count) const {
    std::string all;
    for (size_t i = 0; i < count && i < lines.size(); ++i) all += lines[i] + "\r\n";
    return all;
  }
};

class MailMaker {
 public:
  explicit MailMaker(unsigned seed) : random_(seed) {}

  /// A QUORMAX host export file, as ORIFEED1 and MIRFEED1 read it.
  MadeInput export_file() {
    MadeInput made;
    const int messages = pick(1, 12);
    for (int m = 0; m < messages; ++m) {
      if (chance(3)) made.lines.push_back("");
      made.lines.push_back("Msg: " + std::to_string(pick(1, 99999)));
      made.lines.push_back("Date: 22-12-26 " + word(5));
      made.lines.push_back("From: " + call() + "@" + call());
      made.stop_places.push_back(made.lines.size());
      made.lines.push_back("To  : " + call() + (chance(4) ? " " : "") + "@" + call());
      if (chance(3)) {
        made.lines.push_back("BID : UNPROTO_MSG");
        made.lines.push_back("Title: " + text(pick(0, 70)));
        for (int r = pick(1, 3); r > 0; --r) {
          made.lines.push_back("R:261222/1014z @:" + call() + " $:" + word(8) + "_" + call());
        }
      } else {
        made.lines.push_back("BID : " + word(pick(1, 12)));
        made.stop_places.push_back(made.lines.size());
        made.lines.push_back("Title: " + text(pick(0, 70)));
      }
      if (chance(4)) made.lines.push_back("");
      made.lines.push_back("From: " + call() + "@" + call() + " " + text(pick(0, 20)));
      for (int b = pick(0, 14); b > 0; --b) made.lines.push_back(body_line());
      if (!(m == messages - 1 && chance(4))) made.lines.push_back(chance(5) ? "/ex" : "/EX");
    }
    return made;
  }

  /// An Internet mail file, as INETFEED reads it.
  MadeInput mail_file() {
    MadeInput made;
    const int messages = pick(1, 12);
    for (int m = 0; m < messages; ++m) {
      made.lines.push_back("Date: Tue, 22 Dec 2026 " + word(8));
      made.lines.push_back("Message-ID: <" + word(pick(1, 20)) + "@" + word(pick(1, 20)) + ">");
      made.lines.push_back("From: " + call() + "@" + word(6) + ".nl");
      made.lines.push_back("To: " + call() + "@" + word(6));
      made.lines.push_back("Subject: " + text(pick(1, 60)));
      if (chance(4)) made.lines.push_back("Bid: " + word(6));
      made.lines.push_back("");
      for (int b = pick(0, 14); b > 0; --b) made.lines.push_back(body_line());
    }
    for (size_t place = 0; place <= made.lines.size(); ++place) {
      if (chance(3)) made.stop_places.push_back(place);
    }
    return made;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  std::string word(int length) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string w;
    for (int i = 0; i < length; ++i) w += kLetters[pick(0, 35)];
    return w;
  }
  std::string call() { return word(2) + std::to_string(pick(0, 9)) + word(pick(1, 3)); }

  // Any byte but the ones that end a line or the file, and no NUL: a line reads back as written.
  std::string text(int length) {
    std::string t;
    for (int i = 0; i < length; ++i) {
      int c = chance(6) ? pick(0x80, 0xFF) : pick(0x20, 0x7E);
      if (chance(40)) c = '\t';
      if (chance(60)) c = '\n';
      t += static_cast<char>(c);
    }
    // A CR right behind an LF is data: a line that ended in LF would run on into the next.
    if (!t.empty() && t.back() == '\n') t.back() = '.';
    return t;
  }

  std::string body_line() {
    switch (pick(0, 9)) {
      case 0: return "";
      case 1: return "Path: !" + word(8);
      case 2: return text(pick(0, 20)) + "End Of Message" + text(pick(0, 5));
      case 3: return text(pick(400, 1300));  // across the 512-byte blocks
      case 4: return "R:261222/1014z @:" + call();
      default: return text(pick(0, 90));
    }
  }

  std::mt19937 random_;
};

}  // namespace faults
