#include <gtest/gtest.h>

#include "data/art.h"

TEST(Art, Placeholder) { EXPECT_GT(vd::data::ringFramesSize, 0u); }
