// The value of a typed line: quoted or plain, trimmed, and refused when more follows.
#pragma once

#include <optional>
#include <string_view>

#include "text.h"

/// The value of the line, or nothing when the line is refused ("Redo from start").
std::optional<Text> take_value(std::string_view line);
