// Byte-string operations with their edges and failures.
#include "text.h"

#include <new>

#include "failure.h"

namespace {

// Every text is made here, so a store that cannot hold it is error 14 in one place.
Text make_text(std::string_view bytes, Site site) {
  try {
    return Text(bytes);
  } catch (const std::bad_alloc&) {
    failure_stop(kOutOfStringSpace, site);
  }
}

}  // namespace

Int text_length(std::string_view t) { return static_cast<Int>(t.size()); }

std::string_view left_view(std::string_view t, int n, Site site) {
  if (n < 0) failure_stop(kIllegalFunctionCall, site);
  return t.substr(0, static_cast<size_t>(n));
}

std::string_view right_view(std::string_view t, int n, Site site) {
  if (n < 0) failure_stop(kIllegalFunctionCall, site);
  const size_t count = static_cast<size_t>(n);
  return count >= t.size() ? t : t.substr(t.size() - count);
}

std::string_view mid_view(std::string_view t, int s, int n, Site site) {
  if (n < 0 || s < 1) failure_stop(kIllegalFunctionCall, site);
  const size_t start = static_cast<size_t>(s) - 1;
  if (start >= t.size()) return {};
  return t.substr(start, static_cast<size_t>(n));
}

std::string_view less_first_view(std::string_view t, int k, Site site) {
  return right_view(t, text_length(t) - k, site);
}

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
  if (c < 0 || c > 255) failure_stop(kIllegalFunctionCall, site);
  const char byte = static_cast<char>(c);
  return make_text(std::string_view(&byte, 1), site);
}

Text join(std::initializer_list<std::string_view> pieces, Site site) {
  Text result;
  join_into(result, pieces, site);
  return result;
}

void join_into(Text& out, std::initializer_list<std::string_view> pieces, Site site) {
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total > static_cast<size_t>(kTextLimit)) failure_stop(kIllegalFunctionCall, site);
  try {
    out.clear();
    out.reserve(total);
    for (std::string_view piece : pieces) out.append(piece);
  } catch (const std::bad_alloc&) {
    failure_stop(kOutOfStringSpace, site);
  }
}

std::size_t put_number_text(int n, char* out) {
  unsigned long magnitude = n < 0 ? 0ul - static_cast<unsigned long>(n)
                                  : static_cast<unsigned long>(n);
  std::size_t digits = 1;
  for (unsigned long rest = magnitude; rest >= 10; rest /= 10) ++digits;
  out[0] = n < 0 ? '-' : ' ';
  for (std::size_t place = digits; place >= 1; --place) {
    out[place] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  out[digits + 1] = ' ';
  return digits + 2;
}

Text number_text(int n) {
  char bytes[kNumberTextMax];
  return Text(bytes, put_number_text(n, bytes));
}

std::string printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': shown += "\\r"; break;
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case 0x1B: shown += "\\e"; break;
      case '\\': shown += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          shown += "\\x";
          shown += kHex[c >> 4];
          shown += kHex[c & 15];
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown;
}
