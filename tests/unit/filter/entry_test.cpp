// The entry table, the instance record, output routine slots, information
// queries and the copy of the reading position.
#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace {

using Slot = void (*)(void);

// Returns the table as VwGetRtns leaves it when every slot starts out non-null. The sentinel is
// static, so its address is the same in each call and an unwritten slot of one result compares
// equal to the same slot of another.
std::array<Slot, 22> SlotsAfter(uint16_t version) {
  std::array<Slot, 22> slots;
  // A recognisable non-null value shows which slots were left untouched.
  static void (*const sentinel)(void) = [] {};
  slots.fill(sentinel);
  VwGetRtns(reinterpret_cast<FilterEntryTable *>(slots.data()), version);
  return slots;
}

TEST(EntryTable, SlotsFollowTheHostVersion) {
  // The array of slots is passed off as a FilterEntryTable, so the two must have the same size, or
  // VwGetRtns could write past the array.
  static_assert(sizeof(FilterEntryTable) == 22 * sizeof(Slot));
  struct Case {
    uint16_t version;
    bool slot18Written;
    bool slots19to21Nulled;
  };
  // Version 19 is the step between: it gets slot 18 but keeps the sentinel in 19 to 21, which only
  // the run with 22 sees nulled.
  for (Case c : {Case{18, false, false}, Case{19, true, false}, Case{22, true, true}}) {
    SCOPED_TRACE(c.version);
    auto before = SlotsAfter(0);  // all untouched beyond slot 17
    auto s = SlotsAfter(c.version);
    EXPECT_EQ(s[0], reinterpret_cast<Slot>(&VwStreamOpen));
    EXPECT_EQ(s[2], reinterpret_cast<Slot>(&VwStreamRead));
    EXPECT_EQ(s[10], reinterpret_cast<Slot>(&VwAllocProc));
    EXPECT_EQ(s[14], reinterpret_cast<Slot>(&VwStreamClose));
    EXPECT_EQ(s[15], nullptr);
    EXPECT_EQ(s[16], nullptr);
    EXPECT_EQ(s[17], reinterpret_cast<Slot>(&VwStreamReadRecord));
    EXPECT_EQ(s[18], c.slot18Written ? reinterpret_cast<Slot>(&VwDoSpecial) : before[18]);
    for (int i = 19; i < 22; i++) EXPECT_EQ(s[i], c.slots19to21Nulled ? nullptr : before[i]);
  }
}

TEST(Instance, FreshRecordIsZeroAndOwnsItsHandle) {
  FilterProc *p = VwAllocProc();
  ASSERT_NE(p, nullptr);
  const auto *bytes = reinterpret_cast<const uint8_t *>(&p->Data);
  // ASSERT stops at the first byte that is not zero and prints its offset into the record.
  for (size_t i = 0; i < sizeof(FilterData); i++) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_NE(p->Handle, nullptr);
  VwFreeProc(p);
}

// Only the address matters: the test compares slots with it and never calls it through them.
int32_t Marker(uint32_t, uint32_t) {
  return 7;
}

TEST(Instance, RoutineIdsMapOntoTheirOwnSlots) {
  FilterProc *p = VwAllocProc();
  uint32_t result = 0;
  VwLocalUp(0xABCD, &result, p);
  EXPECT_EQ(result, 0xABCDu);
  auto r = reinterpret_cast<DfRoutine>(&Marker);
  // Slots do not follow the ids by one fixed offset: 35 goes to slot 34 and 36 to slot 36, which
  // leaves slot 35 free for id 104.
  VwSetSoRtn(104, r, p);
  EXPECT_EQ(p->Routines[35], r);
  VwSetSoRtn(36, r, p);
  EXPECT_EQ(p->Routines[36], r);
  VwSetSoRtn(DF_RTN_CHARACTER, r, p);
  EXPECT_EQ(p->Routines[0], r);
  VwSetSoRtn(35, r, p);
  EXPECT_EQ(p->Routines[34], r);
  // Ids outside 1..104 change nothing.
  std::array<DfRoutine, DF_RTN_COUNT> before;
  // The copy is taken after the four installs, so a stray write to either a default or an
  // installed slot would show.
  std::copy(std::begin(p->Routines), std::end(p->Routines), before.begin());
  for (int16_t id : {int16_t{105}, int16_t{0}, int16_t{-1}}) VwSetSoRtn(id, r, p);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(p->Routines)));
  // A null routine falls back to the default, and a later VwLocalUp
  // discards everything installed.
  VwSetSoRtn(36, nullptr, p);
  EXPECT_EQ(p->Routines[36], reinterpret_cast<DfRoutine>(&DefaultRoutine));
  VwLocalUp(0, &result, p);
  for (DfRoutine slot : p->Routines)
    EXPECT_EQ(slot, reinterpret_cast<DfRoutine>(&DefaultRoutine));
  VwFreeProc(p);
}

TEST(Info, AnswersEveryQueryAndLeavesOthersAlone) {
  uint8_t buf[32];
  for (uint16_t id : {uint16_t{0}, uint16_t{14}, uint16_t{0xFFFF}}) {
    // The 0xAA fill proves that an unknown id returns 0 without writing a byte.
    std::fill(std::begin(buf), std::end(buf), 0xAA);
    EXPECT_EQ(VwGetInfo(buf, id), 0);
    for (uint8_t b : buf) EXPECT_EQ(b, 0xAA);
  }
  // Puts two bytes together low byte first: 0x40, 0x09 reads as 0x0940, which is 2368.
  auto u16 = [&](int at) { return static_cast<uint16_t>(buf[at] | buf[at + 1] << 8); };
  struct Case {
    uint16_t id;
    uint16_t value;
  };
  for (Case c : {Case{1, 44}, Case{2, 2368}, Case{3, 624}, Case{4, 400}, Case{5, 440},
                 Case{6, 8}, Case{10, 0}, Case{11, 0}}) {
    ASSERT_EQ(VwGetInfo(buf, c.id), 1);
    EXPECT_EQ(u16(0), c.value) << c.id;
  }
  ASSERT_EQ(VwGetInfo(buf, 7), 1);
  const uint16_t ids[8] = {DF_FORMAT_LE4,       DF_FORMAT_BE4,      DF_FORMAT_LE3,
                           DF_FORMAT_BE3,       DF_FORMAT_PREFIX3,  DF_FORMAT_PREFIX4,
                           DF_FORMAT_LE_LATEST, DF_FORMAT_BE_LATEST};
  for (int i = 0; i < 8; i++) EXPECT_EQ(u16(2 * i), ids[i]);
  uint32_t v;
  ASSERT_EQ(VwGetInfo(&v, 12), 1);
  EXPECT_EQ(v, 0x12345678u);
  ASSERT_EQ(VwGetInfo(&v, 13), 1);
  EXPECT_EQ(v, 0u);

  // The buffer is filled again so that the byte after the NUL shows where writing stopped: 12
  // bytes for the date, 9 for the time.
  std::fill(std::begin(buf), std::end(buf), 0xAA);
  ASSERT_EQ(VwGetInfo(buf, 8), 1);
  EXPECT_EQ(buf[11], 0);  // "Nov 15 1997" and its NUL
  EXPECT_EQ(buf[12], 0xAA);
  EXPECT_EQ(buf[3], ' ');
  EXPECT_EQ(buf[6], ' ');
  std::fill(std::begin(buf), std::end(buf), 0xAA);
  ASSERT_EQ(VwGetInfo(buf, 9), 1);
  EXPECT_EQ(buf[2], ':');
  EXPECT_EQ(buf[5], ':');
  EXPECT_EQ(buf[8], 0);
  EXPECT_EQ(buf[9], 0xAA);
}

TEST(SaveData, CopiesExactlyTheFirst44Bytes) {
  FilterProc *p = VwAllocProc();
  uint8_t in[48], out[48];
  // Byte n holds n + 1, so a field's value tells its offset: Phase reads 11 at offset 10, and
  // TabsSet takes bytes 41 to 44, the last four copied.
  for (int i = 0; i < 48; i++) in[i] = static_cast<uint8_t>(i + 1);
  std::fill(std::begin(out), std::end(out), 0xEE);
  VwSetData(in, p);
  VwGetData(out, p);
  EXPECT_TRUE(std::equal(in, in + 44, out));
  EXPECT_EQ(out[44], 0xEE);
  EXPECT_EQ(p->Data.Save.SlideNumber, 0x0201);
  EXPECT_EQ(p->Data.Save.Phase, 11);
  EXPECT_EQ(p->Data.Save.TabsSet, 0x2C2B2A29u);
  // Only the position moved: the rest of the record stays untouched.
  EXPECT_EQ(p->Data.Reader, nullptr);
  VwFreeProc(p);
}

}  // namespace
