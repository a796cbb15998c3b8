// Object and background shadings, shade steps and the colour space.
#include <array>

#include "drawing_support.h"

namespace {

using drawtest::Attr;
using drawtest::DrawProc;
using drawtest::Gradient;

// --- shade steps -----------------------------------------------------------

struct StepCase {
  uint32_t channel;
  int32_t step;
  uint32_t result;
};
class ShadeStep : public ::testing::TestWithParam<StepCase> {};

// The step is passed as a full 32-bit value, so the cases can also show what happens to its upper
// bytes.
TEST_P(ShadeStep, LightensOrDarkensOneChannel) {
  EXPECT_EQ(CalculateGradientColor(GetParam().channel, GetParam().step), GetParam().result);
}

// The values fit one curve f, listed in the next test, with fractions cut. Darkening gives channel
// * f / 255: 128 * 177 / 255 = 88 for step -1. Lightening applies the same to the distance from
// 255: 127 * 177 / 255 = 88, and 255 - 88 = 167 for step 1. At step 8 the curve is 0, so each
// channel ends at 255 or 0. A step of 0x100 has a low byte of 0 and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Channel128, ShadeStep,
    ::testing::Values(StepCase{128, 1, 167}, StepCase{128, 2, 189}, StepCase{128, 4, 224},
                      StepCase{128, -1, 88}, StepCase{128, -2, 66}, StepCase{128, -4, 32},
                      StepCase{128, 0, 128}, StepCase{128, 8, 255}, StepCase{128, -8, 0},
                      StepCase{0, 8, 255}, StepCase{255, -8, 0}, StepCase{77, 8, 255},
                      StepCase{77, -8, 0},
                      // only the low byte of the step counts, as a signed value
                      StepCase{128, 0x0101, 167}, StepCase{128, 0xFF, 88},
                      StepCase{128, 0x100, 128}));

TEST(ShadeStep, DarkeningWhiteShowsTheCurve) {
  // Darkening 255 leaves the curve's value itself.
  const std::array<uint32_t, 8> f = {177, 133, 96, 64, 39, 20, 7, 0};
  // The array starts at step 1, hence s - 1.
  for (int s = 1; s <= 8; s++) EXPECT_EQ(CalculateGradientColor(255, -s), f[s - 1]) << s;
}

// --- object shadings -------------------------------------------------------

struct ShadeCase {
  uint32_t code;
  std::vector<uint32_t> desc;
  bool swap;
};
class ObjectShade : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ObjectShade, DescriptorAndColourOrder) {
  DrawProc p;
  ObjectRecord o{};
  o.FillColor = 4;  // scheme entry (4, 8, 12)
  uint32_t colour = 0;
  uint32_t id = ProcessGradient(GetParam().code, &o, &colour, p.proc());
  // The fill stays an index, 4 under a top byte of 1. The shaded colour is explicit, under a top
  // byte of 2 with red in the lowest byte: 12, 8, 4 reads 0x0C0804.
  uint32_t fill = 0x01000004u, shaded = 0x020C0804u;
  EXPECT_EQ(id, 1u);
  // The two colours go out by different ways: one through the out-parameter, the other as the
  // background colour attribute sent before the gradient. A swap exchanges them, so both
  // expectations must turn on the same flag.
  EXPECT_EQ(colour, GetParam().swap ? fill : shaded);
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_BACKGROUND_COLOR, {GetParam().swap ? shaded : fill}),
               Gradient(1, GetParam().desc));
}

// For 0x10 to 0x43 the high digit picks the angle in the fourth word: 90, 0, 45 or 135. Low digits
// 1 and 3 add 180, so 0x13 gives 270; 2 and 3 put 50 in the second word, and only 2 swaps. The
// 0x5x and 0x7x codes have 2 in the first word and no angle. Outside the table the angle is 0 even
// where the high digit is known: 0x14 doesn't get the 90 of 0x10.
INSTANTIATE_TEST_SUITE_P(
    Codes, ObjectShade,
    ::testing::Values(
        ShadeCase{0x10, {0, 0, 0, 90, 0}, false}, ShadeCase{0x11, {0, 0, 0, 270, 0}, false},
        ShadeCase{0x12, {0, 50, 0, 90, 0}, true}, ShadeCase{0x13, {0, 50, 0, 270, 0}, false},
        ShadeCase{0x20, {0, 0, 0, 0, 0}, false}, ShadeCase{0x21, {0, 0, 0, 180, 0}, false},
        ShadeCase{0x22, {0, 50, 0, 0, 0}, true}, ShadeCase{0x23, {0, 50, 0, 180, 0}, false},
        ShadeCase{0x30, {0, 0, 0, 45, 0}, false}, ShadeCase{0x31, {0, 0, 0, 225, 0}, false},
        ShadeCase{0x32, {0, 50, 0, 45, 0}, true}, ShadeCase{0x33, {0, 50, 0, 225, 0}, false},
        ShadeCase{0x40, {0, 0, 0, 135, 0}, false}, ShadeCase{0x41, {0, 0, 0, 315, 0}, false},
        ShadeCase{0x42, {0, 50, 0, 135, 0}, true}, ShadeCase{0x43, {0, 50, 0, 315, 0}, false},
        ShadeCase{0x50, {2, 0, 0, 0, 0}, true}, ShadeCase{0x51, {2, 100, 0, 0, 0}, true},
        ShadeCase{0x52, {2, 0, 100, 0, 0}, true}, ShadeCase{0x53, {2, 100, 100, 0, 0}, true},
        ShadeCase{0x70, {2, 50, 50, 0, 0}, true}, ShadeCase{0x71, {2, 50, 50, 0, 0}, false},
        // codes outside the table: style from the high digit, x and swap from the low
        ShadeCase{0x00, {0, 0, 0, 0, 0}, false}, ShadeCase{0x05, {0, 50, 0, 0, 0}, false},
        ShadeCase{0x14, {0, 50, 0, 0, 0}, false}, ShadeCase{0x62, {2, 50, 0, 0, 0}, true},
        ShadeCase{0xF1, {2, 0, 0, 0, 0}, false}));

TEST(ObjectShadeColour, ShadeStepOfTheOtherAttributesShadesTheExplicitColour) {
  // The amount works as a signed low byte: 0x00F8 is -8 and gives black, 8 gives white, and 0
  // leaves the scheme colour (4, 8, 12). The top byte stays 2 throughout.
  for (auto [amount, expected] : {std::pair<uint16_t, uint32_t>{8, 0x02FFFFFFu},
                                  {0x00F8, 0x02000000u},
                                  {0, 0x020C0804u}}) {
    DrawProc p;
    OtherAttrsRecord attrs{};
    attrs.ShadeAmount = amount;
    ObjectRecord o{};
    o.FillColor = 4;
    o.HasOtherAttrs = 1;
    // The record only points at attrs, which must therefore outlive the ProcessGradient call.
    o.OtherAttrs = &attrs;
    uint32_t colour = 0;
    ProcessGradient(0x10, &o, &colour, p.proc());
    EXPECT_EQ(colour, expected) << amount;
  }
}

TEST(ObjectShadeColour, IndicesBeyondTheSchemeComeFromTheColourTable) {
  DrawProc p;
  ObjectRecord o{};
  o.FillColor = 9;  // scheme LastIndex is 7: table entry (200, 9, 100)
  uint32_t colour = 0;
  ProcessGradient(0x10, &o, &colour, p.proc());
  EXPECT_EQ(colour, 0x026409C8u);
}

// --- background type -------------------------------------------------------

struct TypeCase {
  uint16_t style;
  DfRect rect;
  uint16_t variant;
  uint32_t type;
};
class BackgroundType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BackgroundType, FromStyleRectangleAndVariant) {
  ColorScheme s{};
  s.ShadeStyle = GetParam().style;
  s.ShadeRect = GetParam().rect;
  s.ShadeVariant = GetParam().variant;
  EXPECT_EQ(GetBackgrdGradientType(&s), GetParam().type);
}

// Style 0xFA gives types 1 to 4 and 0xF9 gives 5 to 8; 0x12FA still counts as 0xFA, so the high
// byte is ignored. With style 0 the rectangle decides: 9 to 12 run from 0 to 100 in the first and
// third values, 13 to 16 in the second and fourth, and 17 to 22 in neither pair. Types 11 and 12,
// 15 and 16, and 21 and 22 share a rectangle and differ only by the variant.
INSTANTIATE_TEST_SUITE_P(
    OneToTwentyTwo, BackgroundType,
    ::testing::Values(
        TypeCase{0xFA, {0, 0, 100, 100}, 1, 1}, TypeCase{0x12FA, {10, 0, 100, 0}, 1, 2},
        TypeCase{0xFA, {10, 0, 90, 0}, 1, 3}, TypeCase{0xFA, {0, 0, 100, 100}, 0, 4},
        TypeCase{0xF9, {10, 20, 0, 0}, 0, 5}, TypeCase{0xF9, {0, 20, 0, 0}, 0, 6},
        TypeCase{0xF9, {20, 20, 0, 0}, 0, 7}, TypeCase{0xF9, {0, 0, 0, 0}, 3, 8},
        TypeCase{0, {0, 0, 100, 50}, 0, 9}, TypeCase{0, {0, 10, 100, 100}, 0, 10},
        TypeCase{0, {0, 10, 100, 50}, 0, 11}, TypeCase{0, {0, 10, 100, 50}, 1, 12},
        TypeCase{0, {0, 0, 50, 100}, 0, 13}, TypeCase{0, {10, 0, 100, 100}, 0, 14},
        TypeCase{0, {10, 0, 50, 100}, 0, 15}, TypeCase{0, {10, 0, 50, 100}, 1, 16},
        TypeCase{0, {10, 10, 40, 40}, 0, 17}, TypeCase{0, {10, 10, 40, 30}, 0, 18},
        TypeCase{0, {10, 10, 100, 100}, 0, 19}, TypeCase{0, {10, 10, 50, 100}, 0, 20},
        TypeCase{0, {30, 10, 50, 30}, 0, 21}, TypeCase{0, {30, 10, 50, 30}, 1, 22}));

// --- background level and shading ------------------------------------------

struct LevelCase {
  int16_t level;
  uint32_t base;
  int32_t d;
};
class BackgroundLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(BackgroundLevel, LightnessTarget) {
  EXPECT_EQ(BackgroundLevelLightness(GetParam().level, GetParam().base), GetParam().d);
}

// The rows fit (level - base / 1000) * 225 / 56, cut toward zero. Level 120 on base 80000 gives 40
// * 225 / 56 = 160.7, so 160; level 50 gives -120.5, so -120. The two extreme levels show that the
// result isn't limited to 0..1000 at this stage.
INSTANTIATE_TEST_SUITE_P(Formula, BackgroundLevel,
                         ::testing::Values(LevelCase{120, 80000, 160}, LevelCase{80, 80000, 0},
                                           LevelCase{120, 48000, 289},
                                           LevelCase{999, 52000, 3804},
                                           // below the base the line continues below zero
                                           LevelCase{50, 80000, -120},
                                           LevelCase{-32768, 80000, -131978},
                                           LevelCase{32767, 48000, 131460}));

TEST(BackgroundShade, DarkenSetsTheLightnessWithoutSwap) {
  DrawProc p;
  ColorScheme s{};
  s.ShadeStyle = 0xFA;  // variant 0: type 4, base 48000, no swap
  s.ShadeRect = {0, 0, 100, 100};
  s.ShadeLevel = 120;
  s.ShadeDarken = 1;
  uint32_t colour = 0x808080, colour2 = 0;
  // The second colour is passed before the first. The input comes in through colour, and without a
  // swap it is left as it was while colour2 receives the shaded one.
  uint32_t id = ProcessBackgrdGradient(&s, &colour2, &colour, p.proc());
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(colour, 0x808080u);
  // 289 thousandths of 255 is 73.7, cut to 73, which is 0x49 in each channel.
  EXPECT_EQ(colour2, 0xFF494949u) << "lightness 289";
  EXPECT_CALLS(p.calls(), Gradient(1, {0, 50, 0, 45, 0}));
}

TEST(BackgroundShade, SwappedTypesGiveTheNewColourFirst) {
  DrawProc p;
  ColorScheme s{};
  s.ShadeStyle = 0xFA;  // variant 1, left 0: type 1, base 80000, swap
  s.ShadeVariant = 1;
  s.ShadeLevel = 120;
  s.ShadeDarken = 1;
  uint32_t colour = 0x808080, colour2 = 0;
  ProcessBackgrdGradient(&s, &colour2, &colour, p.proc());
  EXPECT_EQ(colour2, 0x808080u);
  // 160 thousandths of 255 is 40.8, cut to 40 or 0x28. With the swap this result overwrites the
  // input, whose old value has moved to colour2.
  EXPECT_EQ(colour, 0xFF282828u) << "lightness 160";
  EXPECT_CALLS(p.calls(), Gradient(1, {0, 0, 0, 45, 0}));
}

TEST(BackgroundShade, WithoutDarkenTheLightnessMovesAwayFromTheTarget) {
  DrawProc p;
  ColorScheme s{};
  s.ShadeStyle = 0xFA;
  s.ShadeLevel = 120;                       // type 4: target 289
  uint32_t colour = 0x646464, colour2 = 0;  // grey 100: lightness 392
  ProcessBackgrdGradient(&s, &colour2, &colour, p.proc());
  // 392 + 4 * (392 - 289) = 804
  EXPECT_EQ(colour2, 0xFFCDCDCDu);
}

TEST(BackgroundShade, LevelsOfAThousandAndMoreOnlyRoundTrip) {
  for (int16_t level : {1000, 5000, 32767}) {
    DrawProc p;
    ColorScheme s{};
    s.ShadeStyle = 0xFA;
    s.ShadeLevel = level;
    s.ShadeDarken = 1;
    uint32_t colour = 0x808080, colour2 = 0;
    ProcessBackgrdGradient(&s, &colour2, &colour, p.proc());
    // The level has no effect, but the conversion still costs one unit: 128 becomes lightness 501,
    // and 501 * 255 / 1000 cuts to 127, or 0x7F.
    EXPECT_EQ(colour2, 0xFF7F7F7Fu) << level;
  }
}

TEST(BackgroundShade, LevelsBelowTheBaseStayInsideTheLightnessRange) {
  ColorScheme s{};
  s.ShadeStyle = 0xFA;
  s.ShadeLevel = 10;
  // Level 10 on base 48000 gives a target near -152. Darkening takes it and is held at 0.
  // Otherwise the grey's 501 moves to 501 + 4 * (501 + 152) = 3113, which is held at 1000.
  for (uint16_t darken : {1, 0}) {
    DrawProc p;
    s.ShadeDarken = darken;
    uint32_t colour = 0x808080, colour2 = 0;
    ProcessBackgrdGradient(&s, &colour2, &colour, p.proc());
    // The target falls below zero: black when it is taken, white when the
    // lightness moves away from it.
    EXPECT_EQ(colour2, darken ? 0xFF000000u : 0xFFFFFFFFu) << darken;
  }
}

// --- colour space ----------------------------------------------------------

struct HlsCase {
  std::array<uint8_t, 3> rgb;
  std::array<int32_t, 3> hls;
  std::array<uint8_t, 3> back;
};
class ColourSpace : public ::testing::TestWithParam<HlsCase> {};

TEST_P(ColourSpace, ConvertsAndComesBack) {
  int32_t hls[3];
  PP4ConvertRGBtoHLS(GetParam().rgb.data(), hls);
  EXPECT_EQ((std::array<int32_t, 3>{hls[0], hls[1], hls[2]}), GetParam().hls);
  uint8_t rgb[3];
  // Converts back from the expected values rather than the computed ones, so a failure in one
  // direction doesn't hide or cause one in the other.
  PP4ConvertHLStoRGB(GetParam().hls.data(), rgb);
  EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), GetParam().back);
}

// Hue is in thousandths of a degree, lightness and saturation in thousandths. The numbers fit
// channels first cut to thousandths: 128 becomes 501, so (128, 255, 0) has hue 60000 + 60 * (1000
// - 501) = 89940. The same cut on the way back turns 128 into 127, which is why a separate result
// is listed. Greys have saturation 0 and the fixed hue 3610.
INSTANTIATE_TEST_SUITE_P(
    Colours, ColourSpace,
    ::testing::Values(HlsCase{{128, 128, 128}, {3610, 501, 0}, {127, 127, 127}},
                      HlsCase{{128, 255, 0}, {89940, 500, 1000}, {127, 255, 0}},
                      HlsCase{{0, 0, 255}, {240000, 500, 1000}, {0, 0, 255}},
                      HlsCase{{255, 0, 0}, {0, 500, 1000}, {255, 0, 0}},
                      HlsCase{{255, 128, 128}, {0, 750, 1000}, {255, 127, 127}},
                      HlsCase{{255, 0, 128}, {329940, 500, 1000}, {255, 0, 127}},
                      HlsCase{{0, 0, 0}, {3610, 0, 0}, {0, 0, 0}},
                      HlsCase{{255, 255, 255}, {3610, 1000, 0}, {255, 255, 255}}));

TEST(ColourSpace, LightnessAndSaturationOutsideTheirRangeAreHeld) {
  uint8_t rgb[3];
  const int32_t bright[3] = {0, 5000, 1000};
  PP4ConvertHLStoRGB(bright, rgb);
  EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
            (std::array<uint8_t, 3>{255, 255, 255}));
  const int32_t dark[3] = {0, -5, 500};
  PP4ConvertHLStoRGB(dark, rgb);
  EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
            (std::array<uint8_t, 3>{0, 0, 0}));
  // Held at 1000, this saturation gives the same pure red as the (255, 0, 0) row above.
  const int32_t saturated[3] = {0, 500, 9000};
  PP4ConvertHLStoRGB(saturated, rgb);
  EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}),
            (std::array<uint8_t, 3>{255, 0, 0}));
}

struct ValueCase {
  int32_t lo, hi, hue, value;
};
class HueValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HueValue, OneChannelFromTheHue) {
  EXPECT_EQ(Value(GetParam().lo, GetParam().hi, GetParam().hue), GetParam().value);
}

// The channel climbs from lo to hi up to hue 60000, stays at hi to 180000, falls back by 240000
// and then stays at lo. At 30000 it is halfway, 500. Hues one turn out are brought back: 420000
// acts as 60000 and -30000 as 330000. INT32_MAX isn't reduced by a full modulo, which would leave
// 83647 and give 1000 instead of 0.
INSTANTIATE_TEST_SUITE_P(
    Hues, HueValue,
    ::testing::Values(ValueCase{0, 1000, 30000, 500}, ValueCase{0, 1000, 59999, 999},
                      ValueCase{0, 1000, 60000, 1000}, ValueCase{0, 1000, 179999, 1000},
                      ValueCase{0, 1000, 210000, 500}, ValueCase{0, 1000, 240000, 0},
                      ValueCase{200, 800, 420000, 800}, ValueCase{200, 800, -30000, 200},
                      ValueCase{1000, 0, 30000, 500}, ValueCase{0, 1000, INT32_MAX, 0}));

}  // namespace
