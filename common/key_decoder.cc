// Decoding the key sequences of xterm and its kin, rxvt, tmux and screen, and the Linux console.
#include "key_decoder.h"

#include <utility>
#include <vector>

#include "cp437.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
// Longer than any key a terminal sends; a run this long is taken as one unknown key.
constexpr std::size_t kLongestSequence = 32;

// xterm's modifier parameter: 1 plain, 5 Ctrl; the others (Shift, Alt, ...) give no key here.
constexpr int kPlain = 1;
constexpr int kCtrl = 5;

bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// The numbers of "1;5", with 0 for an empty one; nothing when a private marker ("?", "<")
// or an intermediate byte makes it no key sequence.
std::vector<int> numbers_of(std::string_view parameters, bool& plain) {
  std::vector<int> numbers{0};
  plain = true;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (numbers.back() < 10000) numbers.back() = numbers.back() * 10 + (c - '0');
    } else {
      plain = false;
    }
  }
  return numbers;
}

Key beep() { return {KeyKind::beep}; }

Key plain_or_ctrl(int modifier, KeyKind plain, KeyKind ctrl) {
  if (modifier == kPlain) return {plain};
  if (modifier == kCtrl && ctrl != KeyKind::beep) return {ctrl};
  return beep();
}

// ESC [ n ~ and rxvt's ESC [ n ^ (with Ctrl).
Key tilde_key(int number, int modifier) {
  switch (number) {
    case 1:
    case 7: return plain_or_ctrl(modifier, KeyKind::home, KeyKind::beep);
    case 2: return plain_or_ctrl(modifier, KeyKind::insert, KeyKind::beep);
    case 3: return plain_or_ctrl(modifier, KeyKind::del, KeyKind::beep);
    case 4:
    case 8: return plain_or_ctrl(modifier, KeyKind::end, KeyKind::cut_to_end);
    case 11: case 12: case 13: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21:
    case 23: case 24:
      return plain_or_ctrl(modifier, KeyKind::function_key, KeyKind::beep);
    default: return beep();
  }
}

// The final letter of ESC [ 1;m x and of ESC O x.
Key letter_key(unsigned char letter, int modifier) {
  switch (letter) {
    case 'C': return plain_or_ctrl(modifier, KeyKind::right, KeyKind::word_right);
    case 'D': return plain_or_ctrl(modifier, KeyKind::left, KeyKind::word_left);
    case 'H': return plain_or_ctrl(modifier, KeyKind::home, KeyKind::beep);
    case 'F': return plain_or_ctrl(modifier, KeyKind::end, KeyKind::cut_to_end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return plain_or_ctrl(modifier, KeyKind::function_key, KeyKind::beep);
    default: return beep();
  }
}

}  // namespace

KeyDecoder::KeyDecoder(std::function<void(Key)> out, unsigned char erase)
    : out_(std::move(out)), erase_(erase) {}

void KeyDecoder::finish(Key key) {
  pending_.clear();
  out_(key);
}

void KeyDecoder::start(unsigned char byte) {
  if (byte == kEsc || (byte >= 0xC2 && byte <= 0xF4)) {
    pending_.assign(1, static_cast<char>(byte));
  } else if (byte == erase_) {
    out_({KeyKind::backspace});
  } else if (byte >= 0x80) {
    out_(beep());  // not the start of a UTF-8 character
  } else {
    out_(key_of_byte(byte));
  }
}

void KeyDecoder::add(unsigned char byte) {
  if (pending_.empty()) return start(byte);
  if (static_cast<unsigned char>(pending_[0]) != kEsc) return utf8_byte(byte);

  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_ += static_cast<char>(byte);
    } else if (byte == kEsc) {
      out_({KeyKind::empty_line});  // Esc pressed twice
    } else {
      finish(beep());  // Alt with a key: no use here
    }
    return;
  }

  const bool csi = pending_[1] == '[';
  // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E. Any other character ends
  // the sequence as no key; a control byte is not part of it and starts the next key.
  if (csi && pending_.size() == 3 && pending_[2] == '[') {
    if (byte >= 0x20 && byte < 0x7F) {
      return finish(byte >= 'A' && byte <= 'E' ? Key{KeyKind::function_key} : beep());
    }
    finish(beep());
    return start(byte);
  }
  if (csi && pending_.size() == 2 && byte == '[') {
    pending_ += static_cast<char>(byte);
    return;
  }
  // rxvt ends its Shift forms with "$", which is no final byte by the standard.
  if (is_final(byte) || (csi && byte == '$')) {
    return csi ? control_sequence(byte) : single_shift(byte);
  }
  if (is_parameter(byte) || is_intermediate(byte)) {
    // A run too long is read to its final byte all the same; the "?" makes it no key.
    if (pending_.size() < kLongestSequence) {
      pending_ += static_cast<char>(byte);
    } else if (pending_.back() != '?') {
      pending_ += '?';
    }
    return;
  }
  // A control byte inside a sequence: the sequence was no key, and the byte starts afresh.
  finish(beep());
  start(byte);
}

void KeyDecoder::control_sequence(unsigned char final_byte) {
  bool plain = true;
  const std::vector<int> numbers = numbers_of(std::string_view(pending_).substr(2), plain);
  if (!plain) return finish(beep());
  const int first = numbers[0];
  const int modifier = numbers.size() > 1 && numbers[1] != 0 ? numbers[1] : kPlain;
  if (final_byte == '~') return finish(tilde_key(first, modifier));
  if (final_byte == '^') return finish(tilde_key(first, kCtrl));
  if (final_byte == '$' || final_byte == '@') return finish(beep());
  // ESC [ 1;5D, and the plain ESC [ D; a first number other than 1 is no key form.
  if (first > 1) return finish(beep());
  finish(letter_key(final_byte, modifier));
}

void KeyDecoder::single_shift(unsigned char final_byte) {
  bool plain = true;
  const std::vector<int> numbers = numbers_of(std::string_view(pending_).substr(2), plain);
  if (!plain) return finish(beep());
  const int modifier = numbers.back() != 0 ? numbers.back() : kPlain;
  switch (final_byte) {
    case 'c': return finish({KeyKind::word_right});  // rxvt's Ctrl+Right
    case 'd': return finish({KeyKind::word_left});
    case 'M': return finish({KeyKind::enter});       // the keypad's Enter
    case 'X': return finish({KeyKind::typed, '='});
    default: break;
  }
  // The keypad in application mode: ESC O j to ESC O y are * + , - . / and 0 to 9.
  if (final_byte >= 'j' && final_byte <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    return finish({KeyKind::typed, static_cast<unsigned char>(kKeypad[final_byte - 'j'])});
  }
  finish(letter_key(final_byte, modifier));
}

// A character typed on a UTF-8 terminal is the byte whose glyph it is, so what is typed is
// what is shown; a character without a glyph here beeps.
void KeyDecoder::utf8_byte(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {
    finish(beep());
    return start(byte);
  }
  pending_ += static_cast<char>(byte);
  const auto lead = static_cast<unsigned char>(pending_[0]);
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (pending_.size() < length) return;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
  }
  const int glyph_byte = byte_of_glyph(code);
  finish(glyph_byte < 0 ? beep() : Key{KeyKind::typed, static_cast<unsigned char>(glyph_byte)});
}

void KeyDecoder::quiet(int ms) {
  if (pending_.empty() || ms < kEscapeWaitMs) return;
  finish(pending_ == "\x1b" ? Key{KeyKind::empty_line} : beep());
}
