// Fuzz target: mailfeed-check's reading of any import file. The file read at once and the same
// bytes read in pieces of the sizes the input's first bytes choose give the same verdicts; every
// verdict is whole (a send line of at most one 79-byte piece, a reason for every message not
// imported as written, lines that only go forward), and a second reading with the BIDs of the
// first held drops every message that had a BID the first one imported. Both readings are held
// against the plain reading of the mail box's rules in tests/reference: the same messages, at
// the same lines, with the same fates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import_check.h"
#include "mail_box.h"

namespace {

// Ends the target with a message: what a crash would show, without a crash's noise.
[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

std::vector<Verdict> read_all(std::string_view bytes, BidSet& seen, std::string_view sizes) {
  std::vector<Verdict> out;
  ImportCheck check(seen, [&](const Verdict& v) { out.push_back(v); });
  std::size_t k = 0;
  while (!bytes.empty()) {
    std::size_t n = bytes.size();
    if (!sizes.empty()) n = static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 97 + 1;
    if (n > bytes.size()) n = bytes.size();
    check.add(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  check.finish();
  long long messages = 0;
  for (const Verdict& v : out)
    if (v.number != 0) ++messages;
  if (check.messages() != messages) finding("count");
  return out;
}

reference::Fate fate_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::imported: return reference::Fate::imported;
    case Outcome::changed: return reference::Fate::changed;
    case Outcome::dropped: return reference::Fate::dropped;
    case Outcome::lost: break;
  }
  return reference::Fate::lost;
}

// The verdicts are, one for one, the plain reading's.
void expect_plain_reading(const std::vector<Verdict>& verdicts,
                          const std::vector<reference::MessageFate>& want) {
  if (verdicts.size() != want.size()) finding("another number of verdicts than the plain reading");
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Verdict& v = verdicts[i];
    const reference::MessageFate& m = want[i];
    if (v.number != m.number) finding("another message number than the plain reading");
    if (v.line != m.line) finding("another line than the plain reading");
    if (v.send_line != m.first_piece) finding("another send line than the plain reading");
    if (fate_of(v.outcome) != m.fate) finding("another fate than the plain reading");
    if (v.unfinished != m.unfinished) finding("unfinished otherwise than the plain reading");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t head = size == 0 ? 0 : static_cast<unsigned char>(all[0]) % 8;
  const std::string_view sizes = all.substr(0, head < size ? head : size);
  const std::string_view file = all.substr(sizes.size());

  BidSet seen_whole, seen_pieces;
  reference::HeldBids held;
  const std::vector<Verdict> whole = read_all(file, seen_whole, {});
  expect_plain_reading(whole, reference::mail_box_reading(file, held));
  const std::vector<Verdict> pieces = read_all(file, seen_pieces, sizes.empty() ? "\x01" : sizes);
  if (whole.size() != pieces.size()) finding("pieces give another number of messages");
  long long line = 0, number = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const Verdict& a = whole[i];
    const Verdict& b = pieces[i];
    if (a.outcome != b.outcome || a.reasons != b.reasons || a.line != b.line ||
        a.send_line != b.send_line)
      finding("pieces give another verdict");
    // Messages are numbered 1, 2, ...; text between them has no number.
    if (a.number != 0 && a.number != ++number) finding("numbers");
    if (a.line < line) finding("lines go back");
    line = a.line;
    if (a.send_line.size() > ImportCheck::kPiece) finding("send line longer than a piece");
    if (a.reasons.empty() != (a.outcome == Outcome::imported)) finding("reasons");
  }
  if (seen_whole.size() != seen_pieces.size()) finding("pieces hold other BIDs");

  // Imported again: every message whose own BID was taken the first time is now a duplicate.
  const std::vector<Verdict> again = read_all(file, seen_whole, {});
  expect_plain_reading(again, reference::mail_box_reading(file, held));
  if (held.size() != seen_whole.size()) finding("other BIDs held than the plain reading holds");
  if (again.size() != whole.size()) finding("a second reading gives another number of messages");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].outcome == Outcome::dropped && again[i].outcome != Outcome::dropped)
      finding("a message dropped once is taken the second time");
  }
  return 0;
}
