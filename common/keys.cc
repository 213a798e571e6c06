// The key table for bytes read from a pipe.
#include "keys.h"

// Maps one byte to one key with no memory of earlier bytes; KeyDecoder also calls it for single
// bytes below 0x80, after testing its own erase byte.
Key key_of_byte(unsigned char byte) {
  switch (byte) {
    case 0x0D: return {KeyKind::enter};
    case 0x08: return {KeyKind::backspace};
    case 0x7F: return {KeyKind::del};
    case 0x1D: return {KeyKind::left};
    case 0x1C: return {KeyKind::right};
    case 0x0B: return {KeyKind::home};
    case 0x0E: return {KeyKind::end};
    case 0x02: return {KeyKind::word_left};
    case 0x06: return {KeyKind::word_right};
    case 0x05: return {KeyKind::cut_to_end};
    // KeyDecoder holds this byte back as a possible sequence start, so only direct callers get
    // here with it.
    case 0x1B:
    case 0x15: return {KeyKind::empty_line};
    case 0x12: return {KeyKind::insert};
    case 0x09: return {KeyKind::tab};
    case 0x0A: return {KeyKind::nothing};
    case 0x14: return {KeyKind::labels};
    case 0x03: return {KeyKind::brk};
    case 0x00:
    case 0x07:  // Ctrl+G
    case 0x0C:  // Ctrl+L
    case 0x1E:
    case 0x1F: return {KeyKind::beep};
    // Control bytes without a case, such as 0x01, type themselves, as do all from 0x80 up.
    default: return {KeyKind::typed, byte};
  }
}
