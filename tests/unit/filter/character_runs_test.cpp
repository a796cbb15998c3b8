// Character runs (routine 101): a host that takes them hears the same
// characters in the same order, between the same other calls, as a host
// that takes them one by one through routine 1, also when the read stops
// or the host leaves in the middle of a run and when the work bound falls.
#include <gtest/gtest.h>

#include <csetjmp>
#include <functional>
#include <numeric>
#include <string>

#include "deck_run.h"

namespace {

using dftest::Call;
using dftest::DeckRun;
using dftest::Describe;
using dftest::MemoryFile;

struct RunCase {
  const char *name;
  std::function<std::unique_ptr<DeckRun>()> open;
};

void PrintTo(const RunCase &c, std::ostream *os) {
  *os << c.name;
}

std::unique_ptr<DeckRun> Open(const dffix::Deck &deck) {
  return std::make_unique<DeckRun>(deck);
}

dffix::Deck TextDeck(dffix::Text text, uint16_t format = DF_FORMAT_LE4) {
  dffix::Deck deck =
      dftest::OneSlideDeck({dffix::TextBox({100, 200, 3000, 2000}, std::move(text))}, format);
  deck.slides.push_back(deck.slides[0]);
  return deck;
}

dffix::Text Chars(std::string chars) {
  dffix::Text t;
  t.chars = std::move(chars);
  return t;
}

// Runs of attributes that start and end inside words, a bullet, tabs, a
// line break and paragraph breaks.
dffix::Text Mixed() {
  dffix::Text t = Chars("Ab\tcd\vef\rgh\t\tij\rk\r");
  dffix::Run first, second, third;
  first.count = 3;
  second.count = 6;
  second.style = 1;
  third.font = 1;
  t.runs = {first, second, third};
  dffix::Paragraph plain, bulleted;
  bulleted.bulletOn = 1;
  t.paragraphs = {plain, bulleted, plain};
  return t;
}

// Pairs in Shift-JIS: a lead byte before a tab (which is then its trail
// byte) and one before a break (whose pair is completed after it).
dffix::Deck DoubleByte() {
  dffix::Deck deck = TextDeck(Chars("\x82\xA0x\x81\ty\tz\x82\r\xA0w\r"));
  deck.fonts[0].charSet = 128;
  return deck;
}

std::string Alphabet(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + i % 26);
  return s;
}

// A compound file whose properties are sent as characters too.
std::unique_ptr<DeckRun> WithProperties() {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4, true);
  deck.slides.emplace_back().objects = {dffix::TextBox({0, 0, 900, 900}, Chars("t\r"))};
  dffix::SummaryInfo info;
  info.properties = {{2, "Title"}, {4, "Author"}};
  auto run = std::make_unique<DeckRun>(
      dftest::CompoundHost(deck, {{"\x05SummaryInformation", dffix::SummaryStreamBytes(info)}}),
      dffix::FormatIdOf(deck));
  return run;
}

const RunCase kCases[] = {
    {"Plain", [] { return Open(TextDeck(Chars("Hello, world\r"))); }},
    {"TabsAndBreaks",
     [] {
       dffix::Deck deck = TextDeck(Mixed());
       deck.fonts.push_back(dffix::Font{"Courier New", 0});
       return Open(deck);
     }},
    {"ControlAndHighBytes",
     [] {
       return Open(
           TextDeck(Chars("a\x01\x7F\x80\xFF"
                          "b\r")));
     }},
    {"LongerThanOneRun", [] { return Open(TextDeck(Chars(Alphabet(1000) + "\r"))); }},
    {"DoubleByte", [] { return Open(DoubleByte()); }},
    {"BigEndian", [] { return Open(TextDeck(Mixed(), DF_FORMAT_BE4)); }},
    {"Properties", WithProperties},
    {"StandardDeck", [] { return Open(dffix::StandardDeck(DF_FORMAT_LE4)); }},
};

// Every section start and read of the document, as the recorder saw them.
std::vector<Call> ReadAll(DeckRun &run) {
  FilterData &d = run.t.data();
  while (d.Save.SlideNumber <= d.SlideCount) {
    VwStreamSection(run.file->file(), run.t.proc);
    VwStreamRead(run.file->file(), run.t.proc);
  }
  return run.t.rec.calls;
}

class CharacterRuns : public testing::TestWithParam<RunCase> {};

TEST_P(CharacterRuns, CarryTheSameCharactersBetweenTheSameCalls) {
  std::unique_ptr<DeckRun> plain = GetParam().open(), runs = GetParam().open();
  ASSERT_EQ(plain->opened, 0);
  ASSERT_EQ(runs->opened, 0);
  runs->t.rec.InstallCharacterRuns(runs->t.proc);
  const std::vector<Call> without = ReadAll(*plain);
  const std::vector<Call> with = ReadAll(*runs);
  EXPECT_EQ(with, without) << Describe(with);
  // Every character came in a run; a text's runs are its stretches of
  // characters between other calls, cut where they are long.
  const std::vector<uint32_t> &lengths = runs->t.rec.runs;
  const size_t characters = runs->t.rec.Of(DF_RTN_CHARACTER).size();
  EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), size_t{0}), characters);
  for (uint32_t n : lengths) EXPECT_GE(n, 1u);
  size_t stretches = 0;
  for (size_t i = 0; i < without.size(); i++)
    stretches +=
        without[i].id == DF_RTN_CHARACTER && (i == 0 || without[i - 1].id != DF_RTN_CHARACTER);
  EXPECT_GT(stretches, 0u);
  if (std::string(GetParam().name) != "Properties") {
    EXPECT_LE(lengths.size(), stretches + characters / 64);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, CharacterRuns, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The host's longjmp lands here; setjmp lives in this frame alone.
[[gnu::noinline]] void ReadMayLeave(DeckRun &run, std::jmp_buf *&leaveTo, bool section) {
  std::jmp_buf target;
  leaveTo = &target;
  if (setjmp(target) == 0) {
    if (section)
      VwStreamSection(run.file->file(), run.t.proc);
    else
      VwStreamRead(run.file->file(), run.t.proc);
  }
  leaveTo = nullptr;
}

// Reads the document while the host leaves once, after its k-th character,
// or stops at the answers given; the calls and the position it ends at.
struct Stopped {
  std::vector<Call> calls;
  FilterSaveData save{};
};

Stopped ReadStopped(DeckRun &run, size_t leaveAt, const std::vector<uint16_t> &answers) {
  run.t.rec.leaveAtCharacter = leaveAt;
  run.t.rec.stopAnswers = answers;
  FilterData &d = run.t.data();
  for (int call = 0; call < 64 && d.Save.SlideNumber <= d.SlideCount; call++) {
    ReadMayLeave(run, run.t.rec.leaveTo, true);
    ReadMayLeave(run, run.t.rec.leaveTo, false);
  }
  Stopped out;
  out.calls = run.t.rec.calls;
  VwGetData(&out.save, run.t.proc);
  return out;
}

struct StopCase {
  const char *name;
  size_t leaveAt;  // 0: the host does not leave
  bool insideRun;  // where it leaves the host with runs
  std::vector<uint16_t> answers;
};

// A text of runs longer than a character, on two slides.
dffix::Deck StopDeck() {
  dffix::Deck deck = TextDeck(Mixed());
  deck.slides[0].objects.push_back(
      dffix::TextBox({0, 0, 900, 900}, Chars(Alphabet(300) + "\r" + Alphabet(40) + "\r")));
  deck.fonts.push_back(dffix::Font{"Courier New", 0});
  return deck;
}

void PrintTo(const StopCase &c, std::ostream *os) {
  *os << c.name;
}

class StopsInRuns : public testing::TestWithParam<StopCase> {};

// A host that leaves in the middle of a run leaves the filter where the
// host that leaves at that character's own call does: the next reads go
// on alike. So do stops at the object questions and paragraph breaks.
TEST_P(StopsInRuns, LeaveTheFilterWhereTheCharacterCallWould) {
  const StopCase &c = GetParam();
  DeckRun plain(StopDeck()), runs(StopDeck());
  runs.t.rec.InstallCharacterRuns(runs.t.proc);
  const Stopped without = ReadStopped(plain, c.leaveAt, c.answers);
  const Stopped with = ReadStopped(runs, c.leaveAt, c.answers);
  EXPECT_EQ(runs.t.rec.leftInsideRun, c.insideRun);
  EXPECT_EQ(with.calls, without.calls) << Describe(with.calls);
  EXPECT_EQ(std::memcmp(&with.save, &without.save, sizeof with.save), 0);
  EXPECT_EQ(with.save.SlideNumber, 3u);  // both read the deck to its end
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopsInRuns,
    // The first text sends Ab, cd, ef, gh, ij and k; the second 300
    // characters, in runs of at most 128.
    testing::Values(StopCase{"LeaveAtTheFirstCharacter", 1, true, {}},
                    StopCase{"LeaveAtTheEndOfARun", 2, false, {}},
                    StopCase{"LeaveAfterATab", 3, true, {}},
                    StopCase{"LeaveInsideALongRun", 100, true, {}},
                    StopCase{"LeaveAtTheEndOfAFullRun", 11 + 128, false, {}},
                    StopCase{"LeaveAtTheStartOfTheNextRun", 11 + 129, true, {}},
                    StopCase{"StopAtTheSecondObject", 0, false, {0, 0, 0, 0, DF_BREAK_STOP}},
                    StopCase{
                        "StopAndLeave", 20, true, {0, 0, 0, DF_BREAK_STOP, 0, DF_BREAK_STOP}}),
    [](const auto &info) { return std::string(info.param.name); });

// The work bound falls at the same character for a host that takes runs:
// the same calls come before the fatal read error, and the same work.
TEST(CharacterRuns, TheBoundFallsAtTheSameCharacter) {
  const dffix::Deck deck = dffix::MakeFixture("amp-text-walk");
  for (uint64_t room : {20000u, 20001u, 20063u}) {
    DeckRun plain(deck), runs(deck);
    runs.t.rec.InstallCharacterRuns(runs.t.proc);
    for (DeckRun *r : {&plain, &runs}) r->t.data().WorkLimit = r->t.data().WorkDone + room;
    const std::vector<Call> without = plain.NextSlide();
    const std::vector<Call> with = runs.NextSlide();
    ASSERT_EQ(plain.t.rec.Of(DF_RTN_ABORT).size(), 1u) << room;
    EXPECT_EQ(with, without) << room;
    EXPECT_EQ(runs.t.data().WorkDone, plain.t.data().WorkDone) << room;
  }
}

}  // namespace
