// The code page 437 glyphs: what the renderer draws for each byte, and what the key decoder
// takes a typed character back to.
#pragma once

#include <string_view>

/// The UTF-8 form of the code page 437 glyph of a byte; 0x00 to 0x1F and 0x7F have glyphs too.
std::string_view glyph_of(unsigned char byte);

/// The byte whose glyph is this code point, or -1 when no byte has it.
int byte_of_glyph(char32_t code_point);
