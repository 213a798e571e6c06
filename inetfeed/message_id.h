// The BID of a message made from its identifier, the text between "<" and ">".
#pragma once

#include <string_view>

#include "text.h"

/// Where the last scan found its marks: 1-based places in the line, 0 before any was found.
/// A position changes only when a scan finds its own mark, so a line that lacks a mark is cut
/// at the place an earlier line left.
struct ScanPositions {
  Int local_start = 0;     // just behind the last "<"
  Int at_position = 0;     // the last "@"
  Int close_position = 0;  // the first ">", which ends the scan
};

/// Scans a "Message-ID:" line from its first byte and sets bid_text to "$" + local part + "_"
/// + domain part, every byte as it stands. A local part of exactly "0" leaves bid_text as it
/// was. Positions that give a start below 1 or a negative count are error 5; a position that
/// does not fit 16 bits is error 6. Both end the tool by the failure stop.
void message_id_to_bid(std::string_view line, ScanPositions& scan, Text& bid_text);
