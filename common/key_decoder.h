// What a terminal sends to keys of the prompt. Reads nothing itself: fed bytes and quiet time.
#pragma once

#include <functional>
#include <string>

#include "keys.h"

class KeyDecoder {
 public:
  /// A lone Esc is an Esc key once no byte has followed it for this long.
  static constexpr int kEscapeWaitMs = 50;

  /// `erase` is the terminal's erase byte, which its Backspace key sends.
  explicit KeyDecoder(std::function<void(Key)> out, unsigned char erase = 0x7F);

  /// One byte, as it arrives.
  void add(unsigned char byte);
  /// Time since the last byte; a long enough pause ends a lone Esc or a cut-off sequence.
  void quiet(int ms);
  /// True while the bytes so far may be the start of a longer key.
  bool pending() const { return !pending_.empty(); }
  /// Forgets the start of a key, as when typed-ahead keys are discarded.
  void reset() { pending_.clear(); }

 private:
  void start(unsigned char byte);
  void finish(Key key);
  void control_sequence(unsigned char final_byte);
  void single_shift(unsigned char final_byte);
  void utf8_byte(unsigned char byte);

  std::function<void(Key)> out_;
  unsigned char erase_;
  std::string pending_;  // the bytes of a key not yet complete: ESC ..., or a UTF-8 lead ...
};
