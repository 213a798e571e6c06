// The mail box's reading of an import file, fed bytes: a verdict for every message it is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// What the mail box does with one message of an import file. `lost`: it never sees the message
/// as one (a send line it does not take, a message swallowed into the one before it for want of
/// an "/EX", text between messages that it passes over); `dropped`: it sees it and refuses it.
enum class Outcome { imported, changed, dropped, lost };

/// The verdict on one message: where its send line stands, and what the mail box makes of it.
struct Verdict {
  long long number = 0;      ///< 1 for the first message of the file; 0 for text between messages
  long long line = 0;        ///< the line (counted by LF bytes, from 1) where the send line starts
  long long end_line = 0;    ///< the line of the "/EX" piece that ends the message; 0 without one
  std::string send_line;     ///< the send line as the mail box reads it: at most 79 bytes, no line
                             ///< end; for text between messages its first piece
  Outcome outcome = Outcome::imported;
  std::vector<std::string> reasons;  ///< why dropped or lost, or how changed; empty for imported
  bool unfinished = false;   ///< the file ends inside this message, before its "/EX"
};

/// What a caller needs of a whole file, filled from its verdicts by `count`: how many messages
/// meet each fate, the first loss, and whether the file ends inside a message (the file of a
/// run that stopped, or of one still writing):
///
///     CheckSummary summary;
///     ImportCheck check(seen, [&](const Verdict& v) { summary.count(v); });
///     for (each block of the file) check.add(block);
///     check.finish();
///     if (summary.ends_inside_message) ...   // not whole
///     if (summary.losses() > 0) ...          // summary.first_loss, at summary.first_loss_line
struct CheckSummary {
  long long offered = 0, imported = 0, changed = 0, dropped = 0, lost = 0;
  bool ends_inside_message = false;  ///< a message was still open at the end of the file
  long long first_loss_line = 0;     ///< the line of the first message dropped or lost, or 0
  std::string first_loss;            ///< its first reason, or empty

  void count(const Verdict& v);
  /// The messages the mail box does not hold: dropped or lost.
  long long losses() const { return dropped + lost; }
};

/// The limits of the mail box's fields, in bytes: a longer addressee, sender, route, route part
/// or BID drops the message, a longer title is cut, and the file is read in pieces of at most
/// `piece` bytes. The reasons of the verdicts are formatted from this one table.
enum class Field { call, route, route_part, bid, title, piece };
struct FieldLimit {
  Field field;
  std::size_t most;
};
inline constexpr FieldLimit kFieldLimits[] = {
    {Field::call, 6},  {Field::route, 31}, {Field::route_part, 6},
    {Field::bid, 12},  {Field::title, 60}, {Field::piece, 79},
};
constexpr std::size_t limit_of(Field field) {
  for (const FieldLimit& l : kFieldLimits)
    if (l.field == field) return l.most;
  return 0;
}

/// The bytes that, anywhere in the addressee or the sender of the first message the mail box
/// takes from a file, have it stored with status A (archived, not new) instead of N or "$";
/// without a BID it then makes none up and stores an empty one. A "<" there does the same for
/// some calls and not for others, and not for the same ones from one trial to the next: the
/// message may be archived.
inline constexpr std::string_view kArchivingBytes = "\"'()`";
inline constexpr char kMaybeArchiving = '<';
/// Whether the first message taken from a file, with this addressee or sender, is archived.
enum class Archived { no, maybe, yes };
Archived archives_first(std::string_view call);

/// The BIDs the mail box holds, as it compares them: in capitals. A BID has at most 12 bytes,
/// so each is kept in 16 bytes, in one open table that is never more than three quarters full:
/// 16 to 43 bytes a BID, no block of its own.
class BidSet {
 public:
  /// True when `bid` (compared in capitals) is held already.
  bool contains(std::string_view bid) const;
  void insert(std::string_view bid);
  std::size_t size() const { return count_ + (holds_empty_ ? 1 : 0); }

 private:
  struct Key {
    std::uint64_t low = 0, high = 0;
    bool operator==(const Key&) const = default;
  };
  static Key key_of(std::string_view bid);
  // The slot that holds the key, or the free one where it would go. The empty BID's key is
  // all zeros, the mark of a free slot, so it is held apart.
  std::size_t slot_of(const Key& key) const;
  void grow();
  std::vector<Key> slots_;
  std::size_t count_ = 0;
  int shift_ = 64;  // 64 less the bits of the table's size
  bool holds_empty_ = false;
};

/// Reads an import file the way the mail box's import does and reports each message as soon as
/// its end is read. The mail box reads the file in pieces of at most 79 bytes that end at an LF;
/// in each piece it removes every CR byte and drops everything from a NUL or Ctrl-Z (0x1A) byte
/// to the piece's end. Between messages a piece that begins "S" or "s" with a blank as its
/// second or third byte is a send line; the next piece is the title; the pieces behind it are
/// the text, up to a piece that begins "/EX" in any letter case. Everything else between
/// messages is passed over: a line that is not blank there is lost, and so is a message whose
/// send line stands in the title or text of the one before it.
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

  /// The number of messages judged so far (text between messages not counted).
  long long messages() const { return number_; }

  static constexpr std::size_t kPiece = limit_of(Field::piece);  ///< bytes read at a time
  static constexpr std::size_t kTitleKept = limit_of(Field::title);
  static constexpr std::size_t kCallMax = limit_of(Field::call);
  static constexpr std::size_t kRouteMax = limit_of(Field::route);
  static constexpr std::size_t kBidMax = limit_of(Field::bid);

 private:
  // One piece as read, with where it stands in the lines of the file.
  struct Piece {
    std::string_view raw;   // the bytes read, up to and with the LF
    bool starts_line;       // the piece begins a line of the file
    bool ends_line;         // the piece holds its line's end (an LF, or the file's end)
    long long line;         // the line it begins in
    bool plain;             // no control byte in it but the LF or CR LF that ends it
  };
  enum class Phase { seek, title, text };

  void take_piece(std::string_view raw, bool at_end, bool plain);
  void start_message(const Piece& piece);
  void take_title(const Piece& piece);
  void take_text(const Piece& piece);
  void end_message(const char* dropped_because, bool unfinished = false);
  void report(Verdict& v);
  // Between messages: a piece the mail box passes over, and the end of a run of them.
  void pass_over(const Piece& piece);
  void end_passed_over(bool at_file_end);
  // A send line in the title or text of the open message: a message of its own, lost.
  void swallow(const Piece& piece, const char* where);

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
  bool taken_ = false;            // the mail box has taken a message of this file
  std::vector<Verdict> swallowed_;  // messages read into the open one, reported behind it

  // The run of passed-over pieces being read: text, or a message behind a line that the mail
  // box does not take as a send line (its number is not 0).
  bool passed_open_ = false;
  Verdict passed_;
  long long passed_last_line_ = 0;
  std::string passed_why_;
};

/// The fields of a send line: what is written, and what the mail box keeps of them.
struct SendFields {
  std::string to, route, from, bid;
  bool has_route = false, has_from = false, has_bid = false;
  int froms = 0, bids = 0;
  std::vector<std::string> others;  // tokens that are neither "<..." nor "$..."
  bool no_addressee = false;
  bool from_had_at = false;
  bool route_from_next = false;  // the route is the word behind a word ending in "@"
};

/// Splits a send line (no line end) into its fields as written: the addressee and route of
/// the word behind the kind, the first "<" sender and the first "$" BID.
SendFields written_fields(std::string_view send);
/// The fields the mail box takes from the same line: the last sender and BID count, a sender
/// "A@B" sets the route B, and the calls, route and BID are put in capitals.
SendFields read_fields(std::string_view send);

/// Why the mail box refuses a send line with these fields (empty when it takes it).
std::vector<std::string> refusals(const SendFields& read);
