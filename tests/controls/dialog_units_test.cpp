// Dialog units to pixels, as the dialog manager converts them.
#include <gtest/gtest.h>

#include "controls/dialog_units.h"

namespace mosswick {
namespace {

TEST(DialogUnits, ConvertAsTheDialogManagerDoes) {
    EXPECT_EQ(AverageCharWidth(312), 6);  // IPAGothic 12 px
    EXPECT_EQ(AverageCharWidth(369), 7);  // IPAPGothic 12 px
    EXPECT_EQ(MulDiv(109, 12, 8), 164);   // 163.5 rounds up
    EXPECT_EQ(MulDiv(-3, 7, 4), -5);      // halves away from zero

    // The pie's box in the metrics of the original font: 141 x 121 pixels.
    const PixelBox pie = MapDialogRect(178, 109, 94, 81, {6, 12});
    EXPECT_EQ(pie.x, 267);
    EXPECT_EQ(pie.y, 164);
    EXPECT_EQ(pie.width, 141);
    EXPECT_EQ(pie.height, 121);

    // The dialog in IPAPGothic is narrower than the map needs (570).
    const PixelBox client = MapDialogRect(0, 0, 319, 202, {7, 13});
    EXPECT_EQ(client.width, 558);
    EXPECT_EQ(client.height, 328);
}

}  // namespace
}  // namespace mosswick
