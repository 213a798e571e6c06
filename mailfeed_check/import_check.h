// The mail box's reading of an import file, fed bytes: a verdict for every message it is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

/// What the mail box does with one message of an import file.
enum class Outcome { imported, changed, dropped };

/// The verdict on one message: where its send line stands, and what the mail box makes of it.
struct Verdict {
  long long number = 0;      ///< 1 for the first message of the file
  long long line = 0;        ///< the line (counted by LF bytes, from 1) where the send line starts
  std::string send_line;     ///< the send line as the mail box reads it: at most 79 bytes, no line end
  Outcome outcome = Outcome::imported;
  std::vector<std::string> reasons;  ///< why dropped, or how changed; empty for imported
};

/// The BIDs the mail box holds, as it compares them: in capitals. A BID has at most 12 bytes,
/// so each is kept in 16 bytes, whatever the number of messages.
class BidSet {
 public:
  /// True when `bid` (compared in capitals) is held already.
  bool contains(std::string_view bid) const;
  void insert(std::string_view bid);
  std::size_t size() const { return held_.size(); }

 private:
  struct Key {
    std::uint64_t low = 0, high = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.low * 0x9E3779B97F4A7C15u ^ k.high; }
  };
  static Key key_of(std::string_view bid);
  std::unordered_set<Key, KeyHash> held_;
};

/// Reads an import file the way the mail box's import does and reports each message as soon as
/// its end is read. The mail box reads the file in pieces of at most 79 bytes that end at an LF;
/// in each piece it removes every CR byte and drops everything from a NUL or Ctrl-Z (0x1A) byte
/// to the piece's end. Between messages a piece that begins "S" or "s" with a blank as its
/// second or third byte is a send line; the next piece is the title; the pieces behind it are
/// the text, up to a piece that begins "/EX" in any letter case.
/// Memory: a few pieces, plus the BIDs of the messages imported.
class ImportCheck {
 public:
  /// `seen` holds the BIDs taken so far (from earlier files, or the mail box's own list): a
  /// message with one of them is dropped, and each message imported adds its own.
  ImportCheck(BidSet& seen, std::function<void(const Verdict&)> out);

  /// The next bytes of the file, in any pieces.
  void add(std::string_view bytes);
  /// The end of the file: the message still open is judged.
  void finish();

  /// The number of messages judged so far.
  long long messages() const { return number_; }

  static constexpr std::size_t kPiece = 79;       ///< bytes the mail box reads at a time
  static constexpr std::size_t kTitleKept = 60;   ///< bytes of a title it keeps
  static constexpr std::size_t kCallMax = 6;      ///< addressee, sender, each route element
  static constexpr std::size_t kRouteMax = 31;
  static constexpr std::size_t kBidMax = 12;

 private:
  // One piece as read, with where it stands in the lines of the file.
  struct Piece {
    std::string_view raw;   // the bytes read, up to and with the LF
    bool starts_line;       // the piece begins a line of the file
    bool ends_line;         // the piece holds its line's end (an LF, or the file's end)
    long long line;         // the line it begins in
  };
  enum class Phase { seek, title, text };

  void take_piece(std::string_view raw, bool at_end);
  void start_message(const Piece& piece);
  void take_title(const Piece& piece);
  void take_text(const Piece& piece);
  void end_message(const char* dropped_because);

  BidSet& seen_;
  std::function<void(const Verdict&)> out_;

  // A piece that the last bytes given began; handled once it is known whether the file ends
  // behind it.
  std::string pending_;
  bool starts_line_ = true;   // the next piece begins a line
  long long line_ = 1;        // the line the next piece begins in

  Phase phase_ = Phase::seek;
  long long number_ = 0;
  Verdict verdict_;
  std::string send_read_;      // the send line as the mail box has it (CR removed, cut)
  bool send_starts_line_ = false;
  bool send_ends_line_ = false;
  std::string title_read_;
  std::string title_written_;
  bool title_whole_ = false;
  // Ways the text differs from what is written, found as it is read.
  bool text_cr_ = false;
  bool text_cut_ = false;
  long long text_ex_inside_ = 0;  // the line where an /EX piece begins inside a text line
  bool cr_open_ = false;          // the last text byte read was a CR
};

/// The fields of a send line: what is written, and what the mail box keeps of them.
struct SendFields {
  std::string to, route, from, bid;
  bool has_route = false, has_from = false, has_bid = false;
  int froms = 0, bids = 0;
  std::vector<std::string> others;  // tokens that are neither "<..." nor "$..."
  bool no_addressee = false;
  bool from_had_at = false;
};

/// Splits a send line (no line end) into its fields as written: the addressee and route of
/// the word behind the kind, the first "<" sender and the first "$" BID.
SendFields written_fields(std::string_view send);
/// The fields the mail box takes from the same line: the last sender and BID count, a sender
/// "A@B" sets the route B, and the calls, route and BID are put in capitals.
SendFields read_fields(std::string_view send);

/// Why the mail box refuses a send line with these fields (empty when it takes it).
std::vector<std::string> refusals(const SendFields& read);
