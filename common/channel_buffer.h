// The channel numbers and the size of every channel's buffer.
#pragma once

inline constexpr int kChannelCount = 255;
inline constexpr int kBufferSize = 512;
