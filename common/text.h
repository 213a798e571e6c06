// Byte strings as the tools see them: 0 to 32767 bytes, never converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

/// A text is a plain byte string; every operation below keeps it within the text limit.
using Text = std::string;

/// The longest text there can be.
inline constexpr int kTextLimit = 32767;

/// The integers the tools pass around: counts, positions, the record counter.
using Int = std::int16_t;

using Site = std::source_location;

/// Number of bytes of t.
Int text_length(std::string_view t);

/// First n bytes of t; n below 0 is error 5.
Text left_part(std::string_view t, int n, Site site = Site::current());

/// Last n bytes of t; n below 0 is error 5.
Text right_part(std::string_view t, int n, Site site = Site::current());

/// Up to n bytes of t from the 1-based place s; n below 0, then s below 1, is error 5.
Text mid_part(std::string_view t, int s, int n, Site site = Site::current());

/// The text less its first k bytes, whatever they are: right_part with a count of its length
/// less k, so a text of k - 1 bytes is error 5.
inline Text less_first(std::string_view t, int k, Site site = Site::current()) {
  return right_part(t, text_length(t) - k, site);
}

/// value := less_first(t, k), in the room that value already has, so a value taken from every
/// header line costs no heap block.
inline void assign_less_first(Text& value, std::string_view t, int k, Site site = Site::current()) {
  if (text_length(t) < k) less_first(t, k, site);  // error 5
  value.assign(t, static_cast<size_t>(k));
}

/// The one-byte text of code c; c outside 0 to 255 is error 5.
Text char_text(int c, Site site = Site::current());

/// The parts one after the other; a result longer than the text limit is error 5.
Text join(std::initializer_list<std::string_view> parts, Site site = Site::current());

/// True when the first key.size() bytes of t are key (a shorter t never matches).
inline bool starts_with(std::string_view t, std::string_view key) {
  return t.size() >= key.size() &&
         (key.empty() || std::memcmp(t.data(), key.data(), key.size()) == 0);
}

/// The screen form of an integer: sign place, digits, one trailing blank.
Text number_text(int n);

/// The longest screen form of an int.
inline constexpr std::size_t kNumberTextMax = 12;

/// The same into `out`, which has room for kNumberTextMax bytes; gives its size.
std::size_t put_number_text(int n, char* out);

/// The counter after one more: 32767 goes on at -32768.
inline Int wrapped_increment(Int n) {
  return static_cast<Int>(static_cast<std::uint16_t>(n) + 1u);
}

/// Bytes shown readably for test traces: CR, LF, 0x1A, ESC and other controls as escapes.
std::string printable(std::string_view bytes);
