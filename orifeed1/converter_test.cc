// ORIFEED1's line handling on lines in memory.
#include "converter.h"

#include <gtest/gtest.h>

TEST(OriConverter, Placeholder) { SUCCEED(); }
