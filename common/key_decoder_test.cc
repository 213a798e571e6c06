// The key decoder by the keys it makes of byte sequences and pauses.
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437.h"
#include "terminal_keys.h"
#include "text.h"

namespace {

using namespace std::literals;

struct Decoded {
  std::vector<Key> keys;
  KeyDecoder decoder;
  explicit Decoded(unsigned char erase = 0x7F)
      : decoder([this](Key key) { keys.push_back(key); }, erase) {}
  void add(std::string_view bytes) {
    for (char c : bytes) decoder.add(static_cast<unsigned char>(c));
  }
};

std::string name_of(const std::vector<Key>& keys) {
  std::string names;
  for (const Key& key : keys) {
    names += std::to_string(static_cast<int>(key.kind));
    if (key.kind == KeyKind::typed) names += ":" + printable(std::string(1, static_cast<char>(key.byte)));
    names += ' ';
  }
  return names;
}

constexpr Key k(KeyKind kind) { return {kind, 0}; }
constexpr Key typed(unsigned char byte) { return {KeyKind::typed, byte}; }

TEST(KeyDecoder, Sequences) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
    int quiet_ms = 0;
    unsigned char erase = 0x7F;
  } cases[] = {
      {"a", {typed('a')}},
      {"\r", {k(KeyKind::enter)}},
      {"\x7f", {k(KeyKind::backspace)}},              // the usual erase byte
      {"\x08", {k(KeyKind::backspace)}},              // Ctrl+H
      {"\x7f", {k(KeyKind::del)}, 0, 0x08},           // a terminal whose erase byte is 0x08
      {"\x08", {k(KeyKind::backspace)}, 0, 0x08},
      {"\x03", {k(KeyKind::brk)}},
      {"\x14", {k(KeyKind::labels)}},
      {"\x1a\x13\x11", {typed(0x1a), typed(0x13), typed(0x11)}},
      {"\x1b[D", {k(KeyKind::left)}},
      {"\x1b[C", {k(KeyKind::right)}},
      {"\x1bOD", {k(KeyKind::left)}},
      {"\x1bOC", {k(KeyKind::right)}},
      {"\x1b[1;5D", {k(KeyKind::word_left)}},
      {"\x1b[1;5C", {k(KeyKind::word_right)}},
      {"\x1bOd", {k(KeyKind::word_left)}},            // rxvt
      {"\x1bOc", {k(KeyKind::word_right)}},
      {"\x1b[2~", {k(KeyKind::insert)}},
      {"\x1b[3~", {k(KeyKind::del)}},
      {"\x1b[H", {k(KeyKind::home)}},
      {"\x1bOH", {k(KeyKind::home)}},
      {"\x1b[1~", {k(KeyKind::home)}},
      {"\x1b[7~", {k(KeyKind::home)}},
      {"\x1b[F", {k(KeyKind::end)}},
      {"\x1bOF", {k(KeyKind::end)}},
      {"\x1b[4~", {k(KeyKind::end)}},
      {"\x1b[8~", {k(KeyKind::end)}},
      {"\x1b[1;5F", {k(KeyKind::cut_to_end)}},
      {"\x1b[4;5~", {k(KeyKind::cut_to_end)}},
      {"\x1b[8^", {k(KeyKind::cut_to_end)}},          // rxvt
      {"\x1b[1;5H", {k(KeyKind::beep)}},              // Ctrl+Home
      {"\x1b[A", {k(KeyKind::beep)}},
      {"\x1bOB", {k(KeyKind::beep)}},
      {"\x1b[5~", {k(KeyKind::beep)}},
      {"\x1b[6;5~", {k(KeyKind::beep)}},              // Ctrl+PgDn
      {"\x1b[1;2D", {k(KeyKind::beep)}},              // Shift+Left
      {"\x1b[3;5~", {k(KeyKind::beep)}},
      {"\x1bOP", {k(KeyKind::function_key)}},
      {"\x1b[1;2P", {k(KeyKind::beep)}},
      {"\x1b[15~", {k(KeyKind::function_key)}},
      {"\x1b[24~", {k(KeyKind::function_key)}},
      {"\x1b[[A", {k(KeyKind::function_key)}},        // the Linux console's F1
      {"\x1b[25~", {k(KeyKind::beep)}},
      {"\x1b[2$x", {k(KeyKind::beep), typed('x')}},   // rxvt's Shift+Ins
      {"\x1b[?1;2cx", {k(KeyKind::beep), typed('x')}},
      {"\x1b[12;99;3 qx", {k(KeyKind::beep), typed('x')}},
      {"\x1b[1\x03", {k(KeyKind::beep), k(KeyKind::brk)}},
      {"\x1b[" + std::string(40, '1') + "~x", {k(KeyKind::beep), typed('x')}},
      {"\x1bOM", {k(KeyKind::enter)}},                // the keypad in application mode
      {"\x1bOq\x1bOk", {typed('1'), typed('+')}},
      {"\x1bx", {k(KeyKind::beep)}},                  // Alt+x
      {"\x1b", {}, 10},                               // not yet a lone Esc
      {"\x1b", {k(KeyKind::empty_line)}, KeyDecoder::kEscapeWaitMs},
      {"\x1b\x1b", {k(KeyKind::empty_line), k(KeyKind::empty_line)}, KeyDecoder::kEscapeWaitMs},
      {"\x1b[", {k(KeyKind::beep)}, KeyDecoder::kEscapeWaitMs},
      {"\x1b[1;5D\x1b[3~a", {k(KeyKind::word_left), k(KeyKind::del), typed('a')}},
      {"é", {typed(0x82)}},
      {"░☺⌂", {typed(0xb0), typed(0x01), typed(0x7f)}},
      {"€x", {k(KeyKind::beep), typed('x')}},         // no glyph of code page 437
      {"\xc3x", {k(KeyKind::beep), typed('x')}},      // a cut-off character
      {"\xffx", {k(KeyKind::beep), typed('x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    Decoded decoded(c.erase);
    decoded.add(c.bytes);
    if (c.quiet_ms > 0) decoded.decoder.quiet(c.quiet_ms);
    EXPECT_EQ(name_of(decoded.keys), name_of(c.keys));
  }
}

// What is typed on a UTF-8 terminal is what the screen shows: every glyph types its byte.
TEST(KeyDecoder, GlyphsTypeTheirBytes) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte < 0x7F) continue;
    SCOPED_TRACE(byte);
    Decoded decoded;
    decoded.add(glyph_of(static_cast<unsigned char>(byte)));
    EXPECT_EQ(name_of(decoded.keys), name_of({typed(static_cast<unsigned char>(byte))}));
  }
}

// Bytes fed as they come, split in two at `split` (0: whole) with a pause between the parts
// shorter than the one that ends a lone Esc; then the pause that ends one.
std::vector<Key> decode(std::string_view bytes, std::size_t split = 0) {
  Decoded decoded;
  decoded.add(bytes.substr(0, split));
  decoded.decoder.quiet(KeyDecoder::kEscapeWaitMs - 1);
  decoded.add(bytes.substr(split));
  decoded.decoder.quiet(KeyDecoder::kEscapeWaitMs);
  EXPECT_FALSE(decoded.decoder.pending());
  return decoded.keys;
}

// The keys that start with each kind of byte, to follow other keys: every sequence and control
// byte, and the printable characters that could continue a sequence or a character.
std::vector<TerminalKey> following_keys() {
  std::vector<TerminalKey> keys;
  for (const TerminalKey& key : terminal_keys()) {
    const auto first = static_cast<unsigned char>(key.bytes[0]);
    if (key.bytes.size() > 1 || first < 0x20 || first == 0x7F ||
        std::string_view("x[O~1;$^?M").find(key.bytes[0]) != std::string_view::npos) {
      if (key.terminal != "utf-8" || key.bytes == "é" || key.bytes == "░") keys.push_back(key);
    }
  }
  keys.push_back(escape_key());
  return keys;
}

// Every key as a terminal sends it, split at every byte, then another key: the two keys. A lone
// Esc is a key only after its pause, which the user then waits.
TEST(KeyDecoder, EveryTerminalKeyWholeAndSplit) {
  std::vector<TerminalKey> keys = terminal_keys();
  keys.push_back(escape_key());
  const std::vector<TerminalKey> followers = following_keys();
  for (const TerminalKey& first : keys) {
    const bool escape = first.bytes == escape_key().bytes;
    for (const TerminalKey& second : followers) {
      for (std::size_t split = escape ? 1 : 0; split <= first.bytes.size(); ++split) {
        std::vector<Key> got;
        if (escape) {
          Decoded decoded;
          decoded.add(first.bytes);
          decoded.decoder.quiet(KeyDecoder::kEscapeWaitMs);
          decoded.add(second.bytes);
          decoded.decoder.quiet(KeyDecoder::kEscapeWaitMs);
          got = decoded.keys;
        } else {
          got = decode(first.bytes + second.bytes, split);
        }
        if (got != std::vector<Key>{first.key, second.key}) {
          ADD_FAILURE() << first.terminal << " " << first.name << " then " << second.terminal
                        << " " << second.name << " (" << printable(first.bytes + second.bytes)
                        << ", split at " << split << "): " << name_of(got);
        }
      }
    }
  }
}

// What is no key of the prompt is one beep, and the key behind it comes whole.
TEST(KeyDecoder, UnknownSequencesSwallowNoFollowingKey) {
  for (const std::string& unknown : unknown_sequences()) {
    for (const TerminalKey& next : terminal_keys()) {
      const std::string bytes = unknown + next.bytes;
      for (std::size_t split = 0; split <= unknown.size(); ++split) {
        const std::vector<Key> got = decode(bytes, split);
        if (got != std::vector<Key>{Key{KeyKind::beep}, next.key}) {
          ADD_FAILURE() << printable(unknown) << " then " << next.terminal << " " << next.name
                        << ", split at " << split << ": " << name_of(got);
        }
      }
    }
  }
}

// A key cut off by a pause as long as a lone Esc's is one beep (its first byte alone: the Esc
// key), and the next key comes whole. Cut off by a key that starts with a control byte or an
// Esc, with no pause, it is one beep all the same, and the next key whole.
TEST(KeyDecoder, KeyCutOff) {
  for (const TerminalKey& key : terminal_keys()) {
    for (std::size_t cut = 1; cut < key.bytes.size(); ++cut) {
      const std::string_view part = std::string_view(key.bytes).substr(0, cut);
      const bool lone_escape = part == "\x1b";
      for (const bool pause : {true, false}) {
        for (const std::string_view next : {"x"sv, "\x1b[D"sv, "\r"sv, "\x03"sv}) {
          // Without a pause, an Esc and a printable character are Alt with that character.
          if (!pause && (next == "x" || lone_escape)) continue;
          Decoded decoded;
          decoded.add(part);
          if (pause) decoded.decoder.quiet(KeyDecoder::kEscapeWaitMs);
          decoded.add(next);
          const Key cut_off = lone_escape ? Key{KeyKind::empty_line} : Key{KeyKind::beep};
          EXPECT_EQ(name_of(decoded.keys), name_of({cut_off, decode(next)[0]}))
              << key.terminal << " " << key.name << " cut after " << cut
              << (pause ? " by a pause" : "") << ", then " << printable(std::string(next));
        }
      }
    }
  }
}

}  // namespace
