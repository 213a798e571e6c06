// The code page 437 glyph table: the IBM PC's picture of every byte, as UTF-8.
#include "cp437.h"

#include <array>
#include <cassert>
#include <cstddef>

namespace {

// The glyphs of bytes 0x00 to 0x1F, 0x7F and 0x80 to 0xFF; 0x20 to 0x7E are themselves.
constexpr std::string_view kLowGlyphs =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::string_view kDeleteGlyph = "⌂";
constexpr std::string_view kHighGlyphs =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The lead byte alone tells the length: 0xC3 gives 2 and 0xE2 gives 3. It must be given the first
// byte of a character.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The views for 0x20 to 0x7E point into this object's own ascii array, so a copy would still refer
// to the original. glyph_table hands out a reference for that reason too.
struct GlyphTable {
  std::array<std::string_view, 256> glyphs;
  std::array<char, 128> ascii;

  GlyphTable() {
    // Gives each character in turn to the next byte value and returns the value after the last,
    // which the asserts compare with the expected end of the range.
    auto split = [this](std::string_view all, int first) {
      int byte = first;
      for (std::size_t at = 0; at < all.size(); ++byte) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(all[at]));
        glyphs[byte] = all.substr(at, length);
        at += length;
      }
      return byte;
    };
    [[maybe_unused]] const int after_low = split(kLowGlyphs, 0x00);
    assert(after_low == 0x20);
    for (int byte = 0x20; byte < 0x7F; ++byte) {
      ascii[byte] = static_cast<char>(byte);
      glyphs[byte] = std::string_view(&ascii[byte], 1);
    }
    glyphs[0x7F] = kDeleteGlyph;
    [[maybe_unused]] const int after_high = split(kHighGlyphs, 0x80);
    assert(after_high == 0x100);
  }
};

// Built at the first call and kept until the program ends, so views from glyph_of stay valid.
const GlyphTable& glyph_table() {
  static const GlyphTable table;
  return table;
}

char32_t code_point_of(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (utf8.size() == 1) return lead;
  // The shift keeps the lead byte's payload bits. For é, 0xC3 0xA9, that is 3, then 3 * 64 + 0x29
  // = 0xE9.
  char32_t code = lead & (0x7F >> utf8.size());
  for (std::size_t i = 1; i < utf8.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  }
  return code;
}

}  // namespace

std::string_view glyph_of(unsigned char byte) { return glyph_table().glyphs[byte]; }

int byte_of_glyph(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
  const auto& glyphs = glyph_table().glyphs;
  // The table is searched in byte order, decoding each glyph again.
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x00) continue;  // its glyph is the blank, which is 0x20
    if (code_point_of(glyphs[byte]) == code_point) return byte;
  }
  return -1;
}
