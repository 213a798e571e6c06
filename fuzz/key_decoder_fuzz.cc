// Fuzz target: any bytes, with pauses between them, decode to keys and leave nothing pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  return 0;
}
