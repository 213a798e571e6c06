// Byte-string operations with their edges and failures.
#include "text.h"

#include <new>

#include "failure.h"

namespace {

// Every text is made here, so a store that cannot hold it is error 14 in one place.
Text make_text(std::string_view bytes, Site site) {
  // Building the copy is the step that can run out of memory. The view variants allocate nothing,
  // so the cutting functions below all pass through this one handler.
  try {
    return Text(bytes);
  } catch (const std::bad_alloc&) {
    // No return follows, so this relies on failure_stop not coming back.
    failure_stop(kOutOfStringSpace, site);
  }
}

}  // namespace

void illegal_function_call(Site site) { failure_stop(kIllegalFunctionCall, site); }

Text left_part(std::string_view t, int n, Site site) {
  return make_text(left_view(t, n, site), site);
}

Text right_part(std::string_view t, int n, Site site) {
  return make_text(right_view(t, n, site), site);
}

Text mid_part(std::string_view t, int s, int n, Site site) {
  return make_text(mid_view(t, s, n, site), site);
}

Text less_first(std::string_view t, int k, Site site) {
  return make_text(less_first_view(t, k, site), site);
}

Text char_text(int c, Site site) {
  if (c < 0 || c > 255) illegal_function_call(site);
  // Codes 128 to 255 keep their bit pattern here. The view below points at this local, so the text
  // must be copied out before the function returns.
  const char byte = static_cast<char>(c);
  return make_text(std::string_view(&byte, 1), site);
}

Text join(std::initializer_list<std::string_view> pieces, Site site) {
  Text result;
  join_into(result, pieces, site);
  return result;
}

void make_room(Text& out, size_t size, Site site) {
  // Checked before reserving, so an overlong request is error 5 even when memory would also have
  // failed with error 14.
  if (size > static_cast<size_t>(kTextLimit)) illegal_function_call(site);
  try {
    out.reserve(size);
  } catch (const std::bad_alloc&) {
    failure_stop(kOutOfStringSpace, site);
  }
}

std::size_t put_number_text(int n, char* out) {
  // Negating in unsigned arithmetic keeps the lowest int from overflowing; -7 gives 7.
  unsigned long magnitude = n < 0 ? 0ul - static_cast<unsigned long>(n)
                                  : static_cast<unsigned long>(n);
  std::size_t digits = 1;
  // Starts at one digit so that 0 still prints as "0"; 42 divides once and gives 2.
  for (unsigned long rest = magnitude; rest >= 10; rest /= 10) ++digits;
  out[0] = n < 0 ? '-' : ' ';
  // Filled from the right, since the remainder yields the last digit first: 42 puts '2' in out[2],
  // then '4' in out[1]. Place 0 stays the sign's.
  for (std::size_t place = digits; place >= 1; --place) {
    out[place] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  out[digits + 1] = ' ';
  // Sign and trailing blank add two: -2147483648 has 10 digits and fills all 12 bytes of
  // kNumberTextMax. No NUL is written, so callers need this size.
  return digits + 2;
}

Text number_text(int n) {
  char bytes[kNumberTextMax];
  return Text(bytes, put_number_text(n, bytes));
}

std::string printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  // Unsigned, so bytes from 0x80 up compare as 128 to 255 and give valid indexes into kHex.
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      shown += "\\x";
      // High half first, always two digits: a line feed becomes \x0A.
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}
