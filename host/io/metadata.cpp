#include "metadata.h"

// libgsf's names of the properties: macros alone, which need no libgsf.
#include <gsf/gsf-meta-names.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "compound_module.h"
#include "detect.h"

namespace dfhost {

namespace {

constexpr const char* kSummaryStream = DF_SUMMARY_STREAM_NAME;
constexpr const char* kDocumentSummaryStream = "\005DocumentSummaryInformation";

// libgsf's names, and what the archives' tools call the same properties;
// entries are listed in this order.
struct Name {
  const char* gsf;
  const char* key;
  const char* label;
};
constexpr std::array<Name, 34> kNames = {{
    {GSF_META_NAME_TITLE, "dc:title", "title"},
    {GSF_META_NAME_SUBJECT, "dc:subject", "subject"},
    {GSF_META_NAME_CREATOR, "dc:creator", "author"},
    {GSF_META_NAME_KEYWORDS, "meta:keyword", "keywords"},
    {GSF_META_NAME_DESCRIPTION, "dc:description", "comments"},
    {GSF_META_NAME_TEMPLATE, "extended-properties:Template", "template"},
    {GSF_META_NAME_LAST_SAVED_BY, "meta:last-author", "last saved by"},
    {GSF_META_NAME_REVISION_COUNT, "cp:revision", "revision"},
    {GSF_META_NAME_DATE_CREATED, "dcterms:created", "created"},
    {GSF_META_NAME_DATE_MODIFIED, "dcterms:modified", "modified"},
    {GSF_META_NAME_LAST_PRINTED, "meta:print-date", "last printed"},
    {GSF_META_NAME_EDITING_DURATION, "extended-properties:TotalTime", "editing time"},
    {GSF_META_NAME_GENERATOR, "extended-properties:Application", "application"},
    {GSF_META_NAME_PAGE_COUNT, "meta:page-count", "page count"},
    {GSF_META_NAME_WORD_COUNT, "meta:word-count", "word count"},
    {GSF_META_NAME_CHARACTER_COUNT, "meta:character-count", "character count"},
    {GSF_META_NAME_SECURITY, "extended-properties:DocSecurity", "security"},
    {GSF_META_NAME_CATEGORY, "cp:category", "category"},
    {GSF_META_NAME_PRESENTATION_FORMAT, "extended-properties:PresentationFormat",
     "presentation format"},
    {GSF_META_NAME_MANAGER, "extended-properties:Manager", "manager"},
    {GSF_META_NAME_COMPANY, "extended-properties:Company", "company"},
    {GSF_META_NAME_SLIDE_COUNT, "meta:slide-count", "slide count"},
    {GSF_META_NAME_NOTE_COUNT, "extended-properties:Notes", "notes"},
    {GSF_META_NAME_HIDDEN_SLIDE_COUNT, "extended-properties:HiddenSlides", "hidden slides"},
    {GSF_META_NAME_MM_CLIP_COUNT, "extended-properties:MMClips", "multimedia clips"},
    {GSF_META_NAME_BYTE_COUNT, "meta:byte-count", "byte count"},
    {GSF_META_NAME_LINE_COUNT, "meta:line-count", "line count"},
    {GSF_META_NAME_PARAGRAPH_COUNT, "meta:paragraph-count", "paragraph count"},
    {GSF_META_NAME_SCALE, "extended-properties:ScaleCrop", "scale crop"},
    {GSF_META_NAME_LINKS_DIRTY, "msole:links-dirty", "links dirty"},
    {GSF_META_NAME_HEADING_PAIRS, "extended-properties:HeadingPairs", "heading pairs"},
    {GSF_META_NAME_DOCUMENT_PARTS, "extended-properties:TitlesOfParts", "titles of parts"},
    {GSF_META_NAME_LANGUAGE, "dc:language", "language"},
    {"msole:codepage", "msole:codepage", "code page"},
}};

// The summary information ids whose values are times, read from the stream.
struct TimeProperty {
  uint32_t id;
  const char* gsf;
  bool span;  // the editing time: a length of time, not a moment
};
constexpr std::array<TimeProperty, 4> kTimes = {{
    {10, GSF_META_NAME_EDITING_DURATION, true},
    {11, GSF_META_NAME_LAST_PRINTED, false},
    {12, GSF_META_NAME_DATE_CREATED, false},
    {13, GSF_META_NAME_DATE_MODIFIED, false},
}};

// FILETIME counts 100 ns units from 1601-01-01, 11644473600 s before 1970.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Property set layout: the first section's offset at 44; in a section its
// size, the property count and (id, offset) pairs; at a property's offset
// its type and then its value.
constexpr size_t kFirstSectionAt = 44;
constexpr uint32_t kTypeFileTime = 64;

std::optional<uint32_t> Le32(const std::vector<uint8_t>& b, uint64_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  const size_t i = static_cast<size_t>(at);
  return static_cast<uint32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16) |
         static_cast<uint32_t>(b[i + 3]) << 24;
}

// The time-valued properties of the stream's first section, by id.
std::map<uint32_t, uint64_t> FileTimes(const std::vector<uint8_t>& stream) {
  std::map<uint32_t, uint64_t> times;
  const auto section = Le32(stream, kFirstSectionAt);
  if (!section) return times;
  const auto count = Le32(stream, uint64_t{*section} + 4);
  if (!count) return times;
  // No more entries than the stream holds.
  const uint64_t entries = std::min<uint64_t>(*count, stream.size() / 8);
  for (uint64_t k = 0; k < entries; ++k) {
    const uint64_t entry = uint64_t{*section} + 8 + 8 * k;
    const auto id = Le32(stream, entry);
    const auto offset = Le32(stream, entry + 4);
    if (!id || !offset) break;
    const uint64_t at = uint64_t{*section} + *offset;
    const auto type = Le32(stream, at);
    const auto low = Le32(stream, at + 4);
    const auto high = Le32(stream, at + 8);
    if (type == kTypeFileTime && low && high) times[*id] = uint64_t{*high} << 32 | *low;
  }
  return times;
}

std::string IsoTime(uint64_t ticks) {
  const int64_t seconds =
      static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  // Days to the civil date, in the proleptic Gregorian calendar.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];  // room for any value the compiler cannot bound
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

std::string IsoDuration(uint64_t ticks) {
  const uint64_t seconds = ticks / kTicksPerSecond;
  std::string text = "PT";
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + "H";
  if (seconds % 3600 >= 60) text += std::to_string(seconds / 60 % 60) + "M";
  if (seconds % 60 != 0 || seconds == 0) text += std::to_string(seconds % 60) + "S";
  return text;
}

// The entry for libgsf's name, and the rank of the name in kNames (its
// size for names not listed there, which keep libgsf's name).
MetadataEntry Named(const std::string& gsfName, size_t& rank) {
  MetadataEntry entry;
  entry.key = entry.label = gsfName;
  rank = kNames.size();
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (gsfName == kNames[i].gsf) {
      rank = i;
      entry.key = kNames[i].key;
      entry.label = kNames[i].label;
      break;
    }
  }
  return entry;
}

struct Collector {
  Metadata* metadata;
  std::vector<std::pair<size_t, MetadataEntry>> entries;  // with the rank of their name
};

std::optional<std::vector<uint8_t>> PropertyStream(const ByteSource& compound,
                                                   const char* name) {
  const auto stream = compound.OpenStream(name);
  if (!stream || stream->size() > kMaxPropertyStreamBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->size()));
  if (stream->ReadAt(0, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
    return std::nullopt;
  return bytes;
}

// Adds the properties libgsf reads from `stream` to `collector`; the times
// are read from the stream instead.
void ReadProperties(const std::vector<uint8_t>& stream, Collector& collector) {
  CompoundProperties properties;
  if (CompoundModule().properties(stream.data(), stream.size(), &properties) == 0) return;
  if (properties.thumbnail) collector.metadata->thumbnail = std::move(properties.thumbnail);
  for (auto& property : properties.values) {
    const std::string& name = property.first;
    if (std::any_of(kTimes.begin(), kTimes.end(),
                    [&](const TimeProperty& time) { return name == time.gsf; }))
      continue;
    size_t rank = 0;
    MetadataEntry entry = Named(name, rank);
    entry.value = std::move(property.second);
    collector.entries.emplace_back(rank, std::move(entry));
  }
}

}  // namespace

const char* ThumbnailKindName(Thumbnail::Kind kind) {
  switch (kind) {
    case Thumbnail::Kind::Metafile:
      return "Windows metafile";
    case Thumbnail::Kind::EnhancedMetafile:
      return "enhanced metafile";
    case Thumbnail::Kind::Bitmap:
      return "bitmap";
    case Thumbnail::Kind::MacPicture:
      return "Mac picture";
    case Thumbnail::Kind::Other:
      break;
  }
  return "unknown";
}

Metadata ReadMetadata(const std::shared_ptr<const ByteSource>& file) {
  Metadata metadata;
  std::shared_ptr<const ByteSource> compound = file;
  if (!compound->IsCompound()) {
    compound = std::make_shared<RangeSource>(file, DF_PREFIX_BYTES, kMaxFileSize);
    if (!compound->IsCompound()) return metadata;
  }
  Collector collector{&metadata, {}};
  if (const auto summary = PropertyStream(*compound, kSummaryStream)) {
    ReadProperties(*summary, collector);
    for (const auto& [id, ticks] : FileTimes(*summary)) {
      for (const TimeProperty& time : kTimes) {
        // A time of 0 is one that was never set (a deck never printed).
        if (time.id != id || ticks == 0) continue;
        size_t rank = 0;
        MetadataEntry entry = Named(time.gsf, rank);
        entry.value = time.span ? IsoDuration(ticks) : IsoTime(ticks);
        if (!time.span) {
          entry.seconds =
              static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
        }
        collector.entries.emplace_back(rank, std::move(entry));
      }
    }
  }
  if (const auto documentSummary = PropertyStream(*compound, kDocumentSummaryStream)) {
    ReadProperties(*documentSummary, collector);
  }
  std::stable_sort(
      collector.entries.begin(), collector.entries.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.key < b.second.key;
      });
  // The code page is in both streams; one entry per key.
  for (auto& ranked : collector.entries) {
    const std::string& key = ranked.second.key;
    const bool seen = std::any_of(metadata.entries.begin(), metadata.entries.end(),
                                  [&](const MetadataEntry& e) { return e.key == key; });
    if (!seen) metadata.entries.push_back(std::move(ranked.second));
  }
  return metadata;
}

}  // namespace dfhost
