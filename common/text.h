// Byte strings as the tools see them: 0 to 32767 bytes, never converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "errors.h"

/// A text is a plain byte string; every operation below keeps it within the text limit.
using Text = std::string;

/// The longest text there can be.
inline constexpr int kTextLimit = 32767;

/// The integers the tools pass around: counts, positions, the record counter.
using Int = std::int16_t;

/// Number of bytes of t.
inline Int text_length(std::string_view t) { return static_cast<Int>(t.size()); }

/// Stops with error 5, the misuse of a text operation, at the call site.
[[noreturn]] void illegal_function_call(Site site);

// The cutting operations come in two forms: a view into t, and a text of its own made from
// that view. Both stop with error 5 on the same misuse.

/// First n bytes of t; n below 0 is error 5.
inline std::string_view left_view(std::string_view t, int n, Site site = Site::current()) {
  if (n < 0) illegal_function_call(site);
  return t.substr(0, static_cast<size_t>(n));
}
Text left_part(std::string_view t, int n, Site site = Site::current());

/// Last n bytes of t; n below 0 is error 5.
inline std::string_view right_view(std::string_view t, int n, Site site = Site::current()) {
  if (n < 0) illegal_function_call(site);
  const size_t count = static_cast<size_t>(n);
  return count >= t.size() ? t : t.substr(t.size() - count);
}
Text right_part(std::string_view t, int n, Site site = Site::current());

/// Up to n bytes of t from the 1-based place s; n below 0, then s below 1, is error 5.
inline std::string_view mid_view(std::string_view t, int s, int n, Site site = Site::current()) {
  if (n < 0 || s < 1) illegal_function_call(site);
  const size_t start = static_cast<size_t>(s) - 1;
  if (start >= t.size()) return {};
  return t.substr(start, static_cast<size_t>(n));
}
Text mid_part(std::string_view t, int s, int n, Site site = Site::current());

/// The text less its first k bytes, whatever they are: right_part with a count of its length
/// less k, so a text of k - 1 bytes is error 5.
inline std::string_view less_first_view(std::string_view t, int k, Site site = Site::current()) {
  return right_view(t, text_length(t) - k, site);
}
Text less_first(std::string_view t, int k, Site site = Site::current());

/// value := less_first(t, k), in the room that value already has, so a value taken from every
/// header line costs no heap block.
inline void assign_less_first(Text& value, std::string_view t, int k, Site site = Site::current()) {
  value.assign(less_first_view(t, k, site));
}

/// The one-byte text of code c; c outside 0 to 255 is error 5.
Text char_text(int c, Site site = Site::current());

/// The pieces one after the other; a result longer than the text limit is error 5.
Text join(std::initializer_list<std::string_view> pieces, Site site = Site::current());

/// Room in out for a text of `size` bytes; more than the text limit is error 5, a store that
/// cannot hold it error 14.
void make_room(Text& out, size_t size, Site site);

/// out := join(pieces), in the room that out already has, so a line built for every message
/// costs no heap block. No piece may view the bytes of out itself.
inline void join_into(Text& out, std::initializer_list<std::string_view> pieces,
                      Site site = Site::current()) {
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  // The room is made first, so the pieces go in without a store that could fail.
  if (total > static_cast<size_t>(kTextLimit) || total > out.capacity()) {
    make_room(out, total, site);
  }
  out.clear();
  for (std::string_view piece : pieces) out.append(piece);
}

/// True when the first key.size() bytes of t are key (a shorter t never matches).
inline bool starts_with(std::string_view t, std::string_view key) {
  return t.starts_with(key);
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

/// Bytes as they may go to a terminal, a script or a test's trace: printable ASCII as it is, a
/// backslash as "\\", a tab as "\t", a CR as "\r", every other byte as "\xNN".
std::string printable(std::string_view bytes);
