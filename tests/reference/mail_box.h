// A second, plain reading of an import file as the mail box reads it, for the fuzz target of
// mailfeed-check to judge the fast reading by: the whole file as a string, its pieces cut one
// byte at a time, what the mail box stores of each message held against what was written.
// Slow on purpose; nothing of mailfeed-check's own code is used.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

/// What the mail box does with a message: stores it as written, stores something else of it,
/// refuses it, or never sees it as a message.
enum class Fate { imported, changed, dropped, lost };

struct MessageFate {
  long long number = 0;   ///< from 1; 0 for text between messages the mail box passes over
  long long line = 0;     ///< the line (counted by LF bytes, from 1) where it starts
  std::string first_piece;  ///< its first piece as written, less its LF and one CR before it
  Fate fate = Fate::imported;
  bool unfinished = false;  ///< the file ends inside it
};

/// The BIDs the mail box holds, in capitals.
using HeldBids = std::set<std::string>;

/// Every message of the file and the text between them, in the order the mail box is done
/// with them; `held` gains the BID of every message stored.
std::vector<MessageFate> mail_box_reading(std::string_view file, HeldBids& held);

}  // namespace reference
