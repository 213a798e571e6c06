// Fuzz target: any bytes, with pauses between them, decode to keys and leave nothing pending;
// and the same input read as a string of terminal keys, known and unknown, each split where the
// input says, decodes to exactly those keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "key_decoder.h"
#include "terminal_keys.h"

namespace {

void check_any_bytes(const std::uint8_t* data, std::size_t size) {
  int keys = 0;
  int added = 0;
  KeyDecoder decoder([&keys](Key key) {
    ++keys;
    if (key.kind != KeyKind::typed && key.byte != 0) std::abort();
  });
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFE 0xFE stands for a pause long enough to end a lone Esc.
    if (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFE) {
      decoder.quiet(KeyDecoder::kEscapeWaitMs);
      ++i;
      continue;
    }
    decoder.add(data[i]);
    ++added;
  }
  decoder.quiet(KeyDecoder::kEscapeWaitMs);
  if (decoder.pending()) std::abort();
  if (added > 0 && keys == 0) std::abort();
}

// Two bytes a key: the first's low bits and the second pick a known key, the lone Esc or an
// unknown sequence; the first's top bits, where in the key a short pause falls, if anywhere.
void check_terminal_keys(const std::uint8_t* data, std::size_t size) {
  const std::vector<TerminalKey>& known = terminal_keys();
  const std::vector<std::string>& unknown = unknown_sequences();
  const std::size_t choices = known.size() + 1 + unknown.size();
  std::vector<Key> expected;
  std::vector<Key> got;
  KeyDecoder decoder([&got](Key key) { got.push_back(key); });
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::size_t choice = ((data[i] & 0x0F) << 8 | data[i + 1]) % choices;
    const std::size_t pause_at = data[i] >> 4;
    std::string_view bytes;
    if (choice < known.size()) {
      bytes = known[choice].bytes;
      expected.push_back(known[choice].key);
    } else if (choice == known.size()) {
      bytes = escape_key().bytes;
      expected.push_back(escape_key().key);
    } else {
      bytes = unknown[choice - known.size() - 1];
      expected.push_back(Key{KeyKind::beep});
    }
    // A character cut off and a stray continuation byte behind it are one character: typed
    // at once, they are no two keys. Here a pause comes between them.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (decoder.pending() && lead >= 0x80 && lead < 0xC0) {
      decoder.quiet(KeyDecoder::kEscapeWaitMs);
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (at == pause_at) decoder.quiet(KeyDecoder::kEscapeWaitMs - 1);
      decoder.add(static_cast<unsigned char>(bytes[at]));
    }
    // The user waits after a lone Esc: typed at once, the next key would be Alt with it.
    if (choice == known.size()) decoder.quiet(KeyDecoder::kEscapeWaitMs);
  }
  decoder.quiet(KeyDecoder::kEscapeWaitMs);
  if (got != expected || decoder.pending()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_any_bytes(data, size);
  check_terminal_keys(data, size);
  return 0;
}
