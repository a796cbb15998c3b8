// Record layouts in every variant, from hand-made bytes.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using dftest::MemoryFile;
using dftest::TestProc;

enum Order { LE, BE };

// A document reader over bytes, with the byte order and format flags of
// one variant, without a file header.
struct Records {
  // Members are destroyed in reverse order, so t goes before file. Keep file declared first: the
  // reader stored in t's data was opened on it.
  MemoryFile file;
  TestProc t;
  // ReadData takes byte order, layout and platform from the filter data rather than from the
  // record, so these fields must be set before the first read. Passing the bytes by value leaves
  // the caller's vector usable for later comparison.
  Records(std::vector<uint8_t> bytes, Order order, bool newLayout = true, bool mac = false)
      : file(std::move(bytes)) {
    FilterData &d = t.data();
    d.Reader = Pp2Open(file.file());
    d.ReversedOrder = order == BE;
    d.NewLayout = newLayout;
    d.MacFormat = mac;
    // The size comes from file.bytes because the parameter was moved from in the initializer list.
    d.DataSize = static_cast<uint32_t>(file.bytes.size());
  }
  FilterProc *proc() { return t.proc; }
  uint32_t pos() { return Pp2Tell(t.data().Reader); }
};

std::vector<uint8_t> Zeros(size_t n) {
  return std::vector<uint8_t>(n, 0);
}

// Little-endian files store a rectangle as left, top, right, bottom and a point as x, y.
// Big-endian files swap each pair, giving top, left, bottom, right and y, x.
TEST(Records, RectangleOrderAndSignFollowTheByteOrder) {
  {
    // The stored words are 10, 20, 30, 40, so Top takes the 10 and Left the 20.
    Records r({0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28}, BE);
    DfRect rc;
    ReadRect(&rc, r.proc());
    EXPECT_EQ(rc.Left, 20);
    EXPECT_EQ(rc.Top, 10);
    EXPECT_EQ(rc.Right, 40);
    EXPECT_EQ(rc.Bottom, 30);
  }
  {
    // The last two words are 0x8000 and 0xFFFF. They must come out as -32768 and -1, which holds
    // only if coordinates are read as signed 16-bit values.
    Records r({0x0A, 0x00, 0x14, 0x00, 0x00, 0x80, 0xFF, 0xFF}, LE);
    DfRect rc;
    ReadRect(&rc, r.proc());
    EXPECT_EQ(rc.Left, 10);
    EXPECT_EQ(rc.Top, 20);
    EXPECT_EQ(rc.Right, -32768);
    EXPECT_EQ(rc.Bottom, -1);
  }
  {
    Records r({0x00, 0x05, 0x00, 0x07}, BE);
    DfPoint pt;
    ReadPoint(&pt, r.proc());
    EXPECT_EQ(pt.X, 7);
    EXPECT_EQ(pt.Y, 5);
  }
}

TEST(Records, SlideFlagsMirrorInBigEndianFiles) {
  struct Case {
    Order order;
    // hi is the byte at offset 18 and lo the one at 19, in file order. The bytes 01 00 are
    // therefore 0x0001 in a little-endian file, while 80 00 are 0x8000 in a big-endian one.
    uint8_t hi, lo;  // the flag word as stored
    uint8_t show, follow;
  };
  // Bit n of the little-endian word is bit 15 - n of the big-endian word: 0x0001 pairs with
  // 0x8000, and 0x0002 with 0x4000.
  for (Case c : {Case{LE, 0x01, 0x00, 1, 0}, Case{BE, 0x80, 0x00, 1, 0},
                 Case{LE, 0x02, 0x00, 0, 1}, Case{BE, 0x40, 0x00, 0, 1}}) {
    auto bytes = Zeros(38);
    bytes[18] = c.hi;
    bytes[19] = c.lo;
    Records r(bytes, c.order);
    SlideRecord s{};
    ReadData(&s, RT_SLIDE, r.proc());
    EXPECT_EQ(s.ShowMasterObjects, c.show);
    EXPECT_EQ(s.FollowMasterScheme, c.follow);
    EXPECT_EQ(r.pos(), 38u);
  }
}

TEST(Records, RecordSizesInEveryVariant) {
  struct Case {
    uint32_t type;
    bool newLayout, mac;
    // Bytes the reader must have moved by. With one entry of 8 bytes, a colour table takes 8 + 8 =
    // 16, and a colour scheme takes 54 + 8 = 62 in the new layout or 30 + 8 = 38 in the older one.
    uint32_t size;
  };
  // Counted records are given counts of zero (and LastIndex 0: one entry).
  for (Case c : {Case{RT_FILE_HEADER, true, false, 20},
                 Case{RT_HEADER_INFO, true, false, 8},
                 Case{RT_DOCUMENT, true, false, 146},
                 Case{RT_PALETTE_INFO, true, false, 46},
                 Case{RT_COLOR_TABLE, true, false, 16},
                 Case{RT_SLIDE, false, true, 38},
                 Case{RT_OTHER_ATTRS, true, true, 26},
                 Case{RT_OTHER_ATTRS, false, true, 20},
                 Case{RT_OTHER_ATTRS, false, false, 26},
                 Case{RT_BLOCK_LIST, true, false, 18},
                 Case{RT_BLOCK_LIST, false, true, 18},
                 Case{RT_BLOCK_LIST, false, false, 16},
                 Case{RT_RULER, true, false, 26},
                 Case{RT_COLOR_SCHEME, true, false, 62},
                 Case{RT_COLOR_SCHEME, false, false, 38},
                 Case{RT_PARAGRAPH, true, false, 24},
                 Case{RT_RUN, true, false, 12},
                 Case{RT_TEXT_STRING, true, false, 6},
                 Case{RT_SHORT_TEXT_HEADER, true, false, 6},
                 Case{RT_FONT_ENTRY, true, false, 70}}) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " new " << c.newLayout << " mac " << c.mac);
    for (Order order : {LE, BE}) {
      // 400 zero bytes are more than the largest record listed (146), so no case here reaches the
      // end of the data.
      Records r(Zeros(400), order, c.newLayout, c.mac);
      // One untyped buffer serves every type, so it has to stay at least as large as the largest
      // decoded struct.
      std::vector<uint8_t> dest(8192, 0);
      ReadData(dest.data(), c.type, r.proc());
      EXPECT_EQ(r.pos(), c.size);
      // Entries is a handle that the caller has to free, and dest, which holds it, goes away at
      // the end of this pass.
      if (c.type == RT_BLOCK_LIST)
        DfFree(r.proc(), &reinterpret_cast<BlockList *>(dest.data())->Entries);
    }
  }
}

// 16 is the first value past the range and 0xFFFFFFFF the largest possible. Neither may move the
// reader or write over the 9 that dest starts with.
TEST(Records, TypesAbove15ReadNothing) {
  Records r(Zeros(10), LE);
  uint8_t dest[4] = {9, 9, 9, 9};
  ReadData(dest, 16, r.proc());
  ReadData(dest, 0xFFFFFFFF, r.proc());
  EXPECT_EQ(r.pos(), 0u);
  EXPECT_EQ(dest[0], 9);
}

TEST(Records, ColorTableKeepsAtMost256Entries) {
  for (uint16_t last : {uint16_t{0}, uint16_t{255}, uint16_t{300}}) {
    // An 8-byte head, last + 1 entries of 8 bytes, and 4 spare bytes. For last = 300 the record
    // takes 8 + 301 * 8 = 2416 bytes of the 2420.
    auto bytes = Zeros(8 + 8 * (last + 1) + 4);
    bytes[6] = static_cast<uint8_t>(last);
    bytes[7] = static_cast<uint8_t>(last >> 8);
    bytes[8 + 2] = 0xCD;  // entry 0 red, low byte
    bytes[8 + 3] = 0xAB;
    Records r(bytes, LE);
    ColorTable t{};
    ReadData(&t, RT_COLOR_TABLE, r.proc());
    // LastIndex is an index, not a count: 255 means 256 entries. A stored 300 is lowered to 255,
    // so loops up to LastIndex stay within the entries kept.
    EXPECT_EQ(t.LastIndex, last > 255 ? 255 : last);
    EXPECT_EQ(t.Entries[0].Red, 0xABCD);
    EXPECT_EQ(r.pos(), 8u + 8u * (last + 1u)) << "the record still consumes every entry";
  }
}

TEST(Records, BlockListEntriesStartWhereTheLayoutSays) {
  struct Case {
    bool newLayout, mac;
    size_t countAt;
  };
  for (Case c : {Case{false, false, 4}, Case{false, true, 6}, Case{true, false, 6}}) {
    auto bytes = Zeros(64);
    bytes[c.countAt] = 2;
    // The entries start 12 bytes after the count: at 16 when the count is at 4, and at 18 when it
    // is at 6. Each entry takes 6 bytes with its block at offset 2, so in the second case entry 1
    // has its block at 18 + 6 + 2 = 26.
    size_t entries = c.countAt + 12;
    bytes[entries + 2] = 0x11;      // entry 0 block
    bytes[entries + 6 + 2] = 0x22;  // entry 1 block
    Records r(bytes, LE, c.newLayout, c.mac);
    BlockList l{};
    ReadData(&l, RT_BLOCK_LIST, r.proc());
    ASSERT_EQ(l.Count, 2);
    auto *e = static_cast<BlockListEntry *>(DfGlobalLock(l.Entries));
    EXPECT_EQ(e[0].Block, 0x11u);
    EXPECT_EQ(e[1].Block, 0x22u);
    DfGlobalUnlock(l.Entries);
    DfFree(r.proc(), &l.Entries);
    EXPECT_EQ(r.pos(), entries + 12);
  }
}

TEST(Records, ObjectFlagWords) {
  struct Case {
    Order order;
    bool newLayout;
    uint16_t flags1, flags2;
    uint8_t kind, fill, line, text, picture, attrs, anchor, flipped;
  };
  const Case cases[] = {
      {LE, true, 0x0049, 0x0007, 1, 1, 1, 1, 1, 1, 0, 0},
      {LE, false, 0x0131, 0x1C00, 1, 3, 1, 0, 0, 0, 3, 1},
      {LE, false, 0x0049, 0x0000, 9, 4, 0, 0, 0, 0, 0, 0},
      {BE, true, 0x2000 | 0x0400 | 0x0040, 0xE000, 1, 1, 1, 1, 1, 1, 0, 0},
      {BE, false, 0x1234, 0x0038, 1, 2, 3, 0, 0, 0, 3, 1},
      {BE, false, 0x1310, 0x0000, 1, 3, 1, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    auto bytes = Zeros(32);
    // Stores a word in the case's byte order, so the flag values above can be written as the
    // numbers the reader should see. For example 0x1234 is stored as 12 34 in a big-endian case.
    auto put = [&](size_t at, uint16_t v) {
      bytes[at] = static_cast<uint8_t>(c.order == LE ? v : v >> 8);
      bytes[at + 1] = static_cast<uint8_t>(c.order == LE ? v >> 8 : v);
    };
    put(0, c.flags1);
    put(2, c.flags2);
    Records r(bytes, c.order, c.newLayout);
    // The object array has no count of its own; the number of 32-byte entries to decode comes from
    // ObjectCount and must be set first.
    r.t.data().ObjectCount = 1;
    ObjectRecord o{};
    ReadData(&o, RT_OBJECTS, r.proc());
    SCOPED_TRACE(testing::Message() << std::hex << c.flags1 << " " << c.flags2);
    EXPECT_EQ(o.Kind, c.kind);
    EXPECT_EQ(o.FillKind, c.fill);
    EXPECT_EQ(o.LineStyle, c.line);
    EXPECT_EQ(o.HasText, c.text);
    EXPECT_EQ(o.IsPicture, c.picture);
    EXPECT_EQ(o.HasOtherAttrs, c.attrs);
    EXPECT_EQ(o.TextAnchor, c.anchor);
    EXPECT_EQ(o.Flipped, c.flipped);
    EXPECT_EQ(r.pos(), 32u);
  }
}

TEST(Records, ObjectEntriesAreAlways32BytesApart) {
  // Kinds 0..7, pictures or not: the second entry's bounds are found.
  for (uint8_t kind = 0; kind < 8; kind++) {
    // The value 2 sets only the picture flag, which changes how an entry's last bytes are decoded
    // but must not change its length.
    for (uint16_t flags2 : {uint16_t{0}, uint16_t{2}}) {
      auto bytes = Zeros(64);
      bytes[0] = kind;
      bytes[2] = static_cast<uint8_t>(flags2);
      // Bounds start at offset 4 of an entry. If decoding entry 0 used up more or fewer than 32
      // bytes, the 42 would not turn up in entry 1's Left.
      bytes[32 + 4] = 0x2A;  // entry 1 left
      Records r(bytes, LE);
      r.t.data().ObjectCount = 2;
      ObjectRecord o[2]{};
      ReadData(o, RT_OBJECTS, r.proc());
      EXPECT_EQ(o[1].Bounds.Left, 42) << int(kind);
      EXPECT_EQ(r.pos(), 64u);
    }
  }
}

TEST(Records, KindSpecificData) {
  auto bytes = Zeros(32 * 3);
  // Entry 0: picture shape; 1: shape; 2: group.
  bytes[0] = 1;
  bytes[2] = 2;
  // Bytes 24-25 hold the shape code 0x0FFF and bytes 26-27 the adjustment 0x5460, which is 21600.
  bytes[24] = 0xFF, bytes[25] = 0x0F, bytes[26] = 0x60, bytes[27] = 0x54;
  bytes[28] = 7, bytes[30] = 0x99;
  bytes[32] = 1;
  // For a shape that is no picture, bytes 28-31 are one 32-bit value, whereas the picture entry
  // above uses only bytes 28-29 of them.
  bytes[32 + 28] = 0x78, bytes[32 + 29] = 0x56, bytes[32 + 30] = 0x34, bytes[32 + 31] = 0x12;
  bytes[64] = 4;
  // A group keeps two full 32-bit values at 24 and 28. The 1 in byte 26 and the 0x80 in byte 31
  // show that the upper halves are read too.
  bytes[64 + 24] = 3, bytes[64 + 26] = 1;
  bytes[64 + 28] = 5, bytes[64 + 31] = 0x80;
  Records r(bytes, LE);
  r.t.data().ObjectCount = 3;
  ObjectRecord o[3]{};
  ReadData(o, RT_OBJECTS, r.proc());
  EXPECT_EQ(OBJ_SHAPE_CODE(&o[0]), 0x0FFF);
  EXPECT_EQ(OBJ_SHAPE_ADJUST(&o[0]), 21600);
  EXPECT_EQ(OBJ_PICTURE_ID(&o[0]), 7u) << "bytes 30-31 are not part of the id";
  EXPECT_EQ(o[1].Long1, 0x12345678u);
  EXPECT_EQ(OBJ_FIRST_MEMBER(&o[2]), 0x00010003u);
  EXPECT_EQ(OBJ_LAST_MEMBER(&o[2]), 0x80000005u);
}

TEST(Records, TextStringConsumesItsPadByte) {
  for (uint32_t length : {0u, 5u, 6u}) {
    auto bytes = Zeros(20);
    bytes[2] = static_cast<uint8_t>(length);
    for (uint32_t i = 0; i < length; i++) bytes[6 + i] = static_cast<uint8_t>('a' + i);
    Records r(bytes, LE);
    TextString t{};
    ReadData(&t, RT_TEXT_STRING, r.proc());
    // Odd lengths are padded to even: length 5 ends at 6 + 5 + 1 = 12, the same place as length 6,
    // and length 0 ends right after the 6-byte head.
    EXPECT_EQ(r.pos(), 6 + length + (length & 1));
    EXPECT_EQ(t.Length, length);
    // An empty text gets no handle at all, so code that uses a TextString has to check the length
    // before locking Text.
    if (length == 0) {
      EXPECT_EQ(t.Text, nullptr);
    } else {
      auto *text = static_cast<const char *>(DfGlobalLock(t.Text));
      EXPECT_EQ(std::string(text, t.Stored), std::string("abcdef").substr(0, length));
      DfGlobalUnlock(t.Text);
    }
  }
}

TEST(Records, TextLongerThanTheDataKeepsOnlyWhatIsThere) {
  auto bytes = Zeros(6 + 10);
  bytes[2] = 0xFF, bytes[3] = 0xFF, bytes[4] = 0xFF, bytes[5] = 0x7F;  // ~2 GB claimed
  Records r(bytes, LE);
  TextString t{};
  ReadData(&t, RT_TEXT_STRING, r.proc());
  // Length keeps the number the file claims, while Stored counts the bytes really held: 16 in the
  // file less the 6-byte head leaves 10. Loops over the text must be bounded by Stored.
  EXPECT_EQ(t.Length, 0x7FFFFFFFu);
  EXPECT_EQ(t.Stored, 10u);
  // The allocation has to follow the bytes present, not the claimed length.
  EXPECT_LT(r.t.data().MemoryUsed, 1024u);
}

TEST(Records, FontEntryInBothLayouts) {
  {
    auto bytes = Zeros(70);
    bytes[20 + 10 + 3] = 128;  // CharSet
    const char name[] = "Times New Roman";
    // sizeof counts the terminating NUL as well, so 16 bytes are copied to the start of the
    // 32-byte name field at offset 38.
    std::copy(name, name + sizeof name, bytes.begin() + 38);
    Records r(bytes, LE);
    FontEntry f{};
    ReadData(&f, RT_FONT_ENTRY, r.proc());
    EXPECT_EQ(f.CharSet, DF_CHARSET_SHIFT_JIS);
    EXPECT_STREQ(f.FaceName, "Times New Roman");
    EXPECT_EQ(r.pos(), 70u);
  }
  {
    // The older layout: a face name of 40 characters is cut to 31 and the
    // field stays terminated; the record still ends after the name's NUL.
    auto bytes = Zeros(36 + 41 + 3);
    // The older layout has its character set at offset 31 and its name at 36. The name has no
    // length and runs to its NUL.
    bytes[31] = 0x82;
    for (int i = 0; i < 40; i++) bytes[36 + i] = static_cast<uint8_t>('A' + i % 26);
    Records r(bytes, LE, false);
    FontEntry f{};
    // Filling the field with a nonzero byte first means the terminator found below must have been
    // written by ReadData, not left over from the zeroed struct.
    std::fill(std::begin(f.FaceName), std::end(f.FaceName), 'x');
    ReadData(&f, RT_FONT_ENTRY, r.proc());
    EXPECT_EQ(f.CharSet, DF_CHARSET_WESTERN);
    EXPECT_EQ(std::string(f.FaceName).size(), 31u);
    EXPECT_EQ(r.pos(), 36u + 41u);
  }
}

TEST(Records, CharSetsTheHostUnderstands) {
  struct Case {
    uint8_t charSet;
    uint32_t host;
  };
  // 0x82 (130) and 0x87 (135) lie between recognised values, so a range check in place of exact
  // matches would fail here. Unrecognised values fall back to Western.
  for (Case c : {Case{128, DF_CHARSET_SHIFT_JIS}, Case{129, DF_CHARSET_HANGUL},
                 Case{134, DF_CHARSET_GB2312}, Case{136, DF_CHARSET_BIG5},
                 Case{0x82, DF_CHARSET_WESTERN}, Case{0x87, DF_CHARSET_WESTERN},
                 Case{0, DF_CHARSET_WESTERN}}) {
    auto bytes = Zeros(70);
    bytes[33] = c.charSet;
    Records r(bytes, LE);
    FontEntry f{};
    ReadData(&f, RT_FONT_ENTRY, r.proc());
    EXPECT_EQ(f.CharSet, c.host) << int(c.charSet);
  }
}

TEST(Records, ParagraphFlagsMirror) {
  for (Order order : {LE, BE}) {
    auto bytes = Zeros(24);
    // BulletOn, BulletHasSize, BulletColor 0x12.
    uint16_t le = 0x1200 | 0x0001 | 0x0040;
    // The little-endian word is 0x1241 and the big-endian one 0x4112: flags and colour trade
    // bytes, so both are stored in the file as 41 12.
    uint16_t be = 0x0012 | 0x4000 | 0x0100;
    uint16_t v = order == LE ? le : be;
    bytes[0] = static_cast<uint8_t>(order == LE ? v : v >> 8);
    bytes[1] = static_cast<uint8_t>(order == LE ? v >> 8 : v);
    Records r(bytes, order);
    ParagraphRecord p{};
    ReadData(&p, RT_PARAGRAPH, r.proc());
    // Set flags are only required to be nonzero, so a masked bit passes as well as a 1.
    // BulletHasFont must stay 0, which shows that a neighbouring flag is not picked up.
    EXPECT_NE(p.BulletOn, 0);
    EXPECT_EQ(p.BulletHasFont, 0);
    EXPECT_NE(p.BulletHasSize, 0);
    EXPECT_EQ(p.BulletColor, 0x12);
  }
}

// Records are decoded straight from the reader's window when it holds them
// whole, and value by value when they cross its end or the data's end. The
// values are the same every way: a record placed across the window's end,
// or cut by the end of the data (whose missing bytes read as 0xFF), decodes
// as the same bytes wholly inside the window, and the reader ends where the
// record does.
TEST(Records, RecordsDecodeTheSameAcrossTheWindowsEndAndTheDatasEnd) {
  struct Case {
    uint32_t type;
    bool newLayout, mac;
    uint32_t size;
  };
  // Object arrays of two entries; colour tables of four colours.
  for (Case c :
       {Case{RT_SLIDE, true, false, 38}, Case{RT_OBJECTS, true, false, 64},
        Case{RT_OBJECTS, false, true, 64}, Case{RT_OTHER_ATTRS, true, false, 26},
        Case{RT_OTHER_ATTRS, false, true, 20}, Case{RT_PARAGRAPH, true, false, 24},
        Case{RT_RUN, true, false, 12}, Case{RT_COLOR_TABLE, true, false, 40},
        Case{RT_COLOR_SCHEME, true, false, 86}, Case{RT_COLOR_SCHEME, false, false, 62}}) {
    std::vector<uint8_t> record(c.size);
    // As 37 is odd, the pattern repeats only after 256 bytes. Every byte of a record is different,
    // so one taken from the wrong offset shows up.
    for (uint32_t i = 0; i < c.size; i++) record[i] = static_cast<uint8_t>(i * 37 + 11);
    for (Order order : {LE, BE}) {
      // The colour count (LastIndex 3) where the layouts keep it.
      const uint32_t count = c.type == RT_COLOR_TABLE ? 6 : c.size - 34;
      // The pattern would otherwise act as a huge count. The count is at 6 in a colour table. In a
      // scheme it comes before four 8-byte colours, hence 2 + 32 = 34 bytes from the end: at 52 in
      // the new layout and 28 in the older one.
      if (c.type == RT_COLOR_TABLE || c.type == RT_COLOR_SCHEME) {
        record[count] = order == LE ? 3 : 0;
        record[count + 1] = order == LE ? 0 : 3;
      }
      // Decodes one record at the given position with a fresh reader and answers the raw bytes of
      // the result. This suits only types that decode to plain values; one that stores a handle,
      // such as a block list, could differ from run to run.
      auto read = [&](std::vector<uint8_t> bytes, uint32_t at, uint32_t *end) {
        Records r(std::move(bytes), order, c.newLayout, c.mac);
        r.t.data().ObjectCount = 2;
        Pp2Getc(r.t.data().Reader);  // the window from 0 on
        Pp2Seek(r.t.data().Reader, at, PP2_SEEK_SET);
        // Zeroed so that padding and fields ReadData leaves alone compare equal between two reads.
        std::vector<uint8_t> dest(4096, 0);
        ReadData(dest.data(), c.type, r.proc());
        *end = r.pos();
        return dest;
      };
      uint32_t end = 0;
      const std::vector<uint8_t> whole = read(record, 0, &end);
      ASSERT_EQ(end, c.size);
      // Tries every split point, including those inside a single word or 32-bit value.
      for (uint32_t k = 1; k < c.size; k++) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " new " << c.newLayout << " order " << order
                     << ", " << k << " bytes before the end");
        // Leaves k bytes of the record in the first window and the other c.size - k beyond it.
        const uint32_t at = PP2_BUFFER_SIZE - k;
        std::vector<uint8_t> across(at, 0);
        across.insert(across.end(), record.begin(), record.end());
        // The spare bytes keep the data's end away from the record, so this half tests the
        // window's end alone.
        across.resize(across.size() + 16, 0);
        EXPECT_EQ(read(across, at, &end), whole);
        EXPECT_EQ(end, at + c.size);
        // Cut after k bytes: the rest reads as all ones.
        std::vector<uint8_t> filled(record.begin(), record.begin() + k);
        filled.resize(c.size, 0xFF);
        const std::vector<uint8_t> expected = read(filled, 0, &end);
        std::vector<uint8_t> cut(at, 0);
        cut.insert(cut.end(), record.begin(), record.begin() + k);
        // Here the data stops exactly at the window's end. A cut at or before a colour count makes
        // that count read as 0xFFFF, so both reads go on past the data and must still agree. Only
        // the values are compared, not the end position.
        EXPECT_EQ(read(cut, at, &end), expected);
      }
    }
  }
}

// Points are decoded a window at a time; those that cross its end are read
// value by value, and those past the data's end read as all ones.
TEST(Records, PointsAcrossTheWindowsEndAndPastTheData) {
  for (Order order : {LE, BE}) {
    // Point 15 covers bytes 60-63 from the start, and 61 bytes lie in the window, so the split
    // falls in the middle of its first word.
    const uint32_t count = 40, at = PP2_BUFFER_SIZE - 61;  // point 15 crosses the end
    std::vector<uint8_t> bytes(at, 0);
    // Six bytes short of 40 points: point 38 has only its first word, and its second reads as
    // 0xFFFF, or -1. Both words of point 39 are -1.
    for (uint32_t i = 0; i < count * 4 - 6; i++)
      bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    Records r(bytes, order);
    Pp2Getc(r.t.data().Reader);
    Pp2Seek(r.t.data().Reader, at, PP2_SEEK_SET);
    std::vector<DfPoint> points(count);
    ReadPoints(points.data(), count, r.proc());
    for (uint32_t i = 0; i < count; i++) {
      auto byte = [&](uint32_t j) -> uint32_t {
        return j < count * 4 - 6 ? (j * 7 + 3) & 0xFF : 0xFF;
      };
      auto word = [&](uint32_t j) {
        uint32_t v = order == LE ? byte(j) | byte(j + 1) << 8 : byte(j) << 8 | byte(j + 1);
        // Narrowing to 16 bits first gives the sign extension expected of the reader: 0xFFFF
        // becomes -1, not 65535.
        return static_cast<int32_t>(static_cast<int16_t>(v));
      };
      int32_t first = word(4 * i), second = word(4 * i + 2);
      EXPECT_EQ(points[i].X, order == LE ? first : second) << i;
      EXPECT_EQ(points[i].Y, order == LE ? second : first) << i;
    }
  }
}

// A text's bytes are copied a window at a time, across its end too.
TEST(Records, TextBytesAcrossTheWindowsEnd) {
  // After the 6-byte head, 94 bytes of text are in the first window and 206 beyond it. The length
  // is even, so no pad byte follows.
  const uint32_t length = 300, at = PP2_BUFFER_SIZE - 100;
  std::vector<uint8_t> bytes(at, 0);
  bytes.insert(bytes.end(), {0, 0, static_cast<uint8_t>(length & 0xFF),
                             static_cast<uint8_t>(length >> 8), 0, 0});
  for (uint32_t i = 0; i < length; i++) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
  // Records gets a copy, so bytes is still whole for the comparison below.
  Records r(bytes, LE);
  Pp2Getc(r.t.data().Reader);
  Pp2Seek(r.t.data().Reader, at, PP2_SEEK_SET);
  TextString t{};
  ReadData(&t, RT_TEXT_STRING, r.proc());
  ASSERT_EQ(t.Stored, length);
  EXPECT_EQ(r.pos(), at + 6 + length);
  auto *text = static_cast<const uint8_t *>(DfGlobalLock(t.Text));
  EXPECT_TRUE(std::equal(text, text + length, bytes.begin() + at + 6));
  DfGlobalUnlock(t.Text);
  // The scratch slot is freed only after the last use of t.Text and after its unlock.
  DfScratchFree(r.proc(), SCRATCH_TEXT_BYTES);
  DfScratchReleaseSpares(r.proc());
}

}  // namespace
