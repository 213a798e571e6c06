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
  const char byte = static_cast<char>(c);
  return make_text(std::string_view(&byte, 1), site);
}

Text join(std::initializer_list<std::string_view> pieces, Site site) {
  Text result;
  join_into(result, pieces, site);
  return result;
}

void make_room(Text& out, size_t size, Site site) {
  if (size > static_cast<size_t>(kTextLimit)) illegal_function_call(site);
  try {
    out.reserve(size);
  } catch (const std::bad_alloc&) {
    failure_stop(kOutOfStringSpace, site);
  }
}

Text number_text(int n) {
  Text digits = std::to_string(n < 0 ? -static_cast<long>(n) : static_cast<long>(n));
  return (n < 0 ? "-" : " ") + digits + " ";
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
