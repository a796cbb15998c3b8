/*
 * Works out what a file is by testing its start, first at byte 0 and then 128 bytes in, for the
 * presentation magic or the compound-file signature. Identify runs both attempts through
 * IdentifyView, which sends plain data straight to IdentifyData and a compound file through
 * IdentifyCompound, whose stream head then goes to IdentifyData as well. They all fill one
 * Identification, and its Detection must have the prefix and byte order set before the format id
 * is chosen. DetectFormat turns an unreadable result into an exception, while the remaining
 * functions name format ids and open streams with the same two starting points.
 */
#include "detect.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace dfhost {

namespace {

// The presentation magic as the data starts with it in either byte order.
constexpr std::array<uint8_t, 4> MagicBytes(bool bigEndian) {
  std::array<uint8_t, 4> bytes{};
  // Byte i of the little-endian form is shifted by 8 * i and of the big-endian form by 8 * (3 -
  // i), so for i = 0 the shifts are 0 (lowest byte) and 24 (highest byte).
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(DF_PRESENTATION_MAGIC >> 8 * (bigEndian ? 3 - i : i));
  return bytes;
}
constexpr std::array<uint8_t, 4> kMagicLittle = MagicBytes(false);
constexpr std::array<uint8_t, 4> kMagicBig = MagicBytes(true);
constexpr std::array<uint8_t, DF_COMPOUND_SIGNATURE_BYTES> kCompoundSignature = [] {
  std::array<uint8_t, DF_COMPOUND_SIGNATURE_BYTES> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(DF_COMPOUND_SIGNATURE[i]);
  return bytes;
}();
// Also the border between layouts: 2 is refused, 3 gets an old-layout id, and 4 or more a
// new-layout one.
constexpr uint32_t kNewestOldGeneration = 3;  // below this the filter reads nothing
constexpr size_t kHeaderBytes = 8;            // magic and generation

constexpr const char* kPresentationMime = "application/vnd.ms-powerpoint";
constexpr const char* kCompoundMime = "application/x-ole-storage";

// The later binary format keeps its presentation in this stream, and names
// its last edit in "Current User", whose atom carries one of two tokens
// from 1997 on (the second for encrypted documents).
constexpr const char* kNewerStream = "PowerPoint Document";
constexpr const char* kCurrentUserStream = "Current User";
constexpr size_t kCurrentUserTokenAt = 12;
constexpr uint32_t kCurrentUserToken = 0xE391C05F;
constexpr uint32_t kCurrentUserTokenEncrypted = 0xF3D1C4DF;

// Streams that name the compound files of the office applications beside it.
struct CompoundKind {
  const char* stream;
  const char* format;
  const char* mime;
};
// The first stream found decides, so a file with both "WordDocument" and "Workbook" is named Word.
constexpr std::array<CompoundKind, 3> kOtherCompounds = {{
    {"WordDocument", "Word", "application/msword"},
    {"Workbook", "Excel", "application/vnd.ms-excel"},
    {"Book", "Excel", "application/vnd.ms-excel"},
}};

template <size_t N>
bool HeadIs(const std::vector<uint8_t>& head, const std::array<uint8_t, N>& expected) {
  // The size test must come first: a short file gives a short head, and std::equal would read past
  // its end.
  return head.size() >= N && std::equal(expected.begin(), expected.end(), head.begin());
}

std::vector<uint8_t> Head(const ByteSource& source, size_t count) {
  std::vector<uint8_t> head(count);
  const int64_t got = source.ReadAt(0, head.data(), head.size());
  // Cut to what was really read, so a short source gives fewer bytes than asked and a failed read
  // none; callers must check the size before indexing.
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

// The first bytes of a stream of the compound file; nullopt when it has
// none of that name or it cannot be read. The stream is read whole: one
// cut short after its first bytes would otherwise be named readable and
// then refused by every command that reads it, and the whole copy is the
// one the document's reading shares.
std::optional<std::vector<uint8_t>> StreamHead(const ByteSource& compound, const char* name,
                                               size_t count) {
  const auto stream = compound.OpenStream(name);
  // Only a stream that does not open gives nullopt; an empty one gives an empty head, which
  // IdentifyCompound reports differently.
  if (!stream) return std::nullopt;
  return Head(*stream, count);
}

bool HasMagic(const std::vector<uint8_t>& head) {
  return HeadIs(head, kMagicLittle) || HeadIs(head, kMagicBig);
}

uint32_t Generation(const std::vector<uint8_t>& head, bool bigEndian) {
  // Needs at least 8 bytes in `head`. The order matters: 00 00 00 03 is 3 when read big-endian but
  // 50331648 when read little-endian.
  const uint32_t b4 = head[4], b5 = head[5], b6 = head[6], b7 = head[7];
  return bigEndian ? (b4 << 24 | b5 << 16 | b6 << 8 | b7)
                   : (b4 | b5 << 8 | b6 << 16 | b7 << 24);
}

uint16_t FormatId(const Detection& d) {
  const bool newLayout = d.generation > kNewestOldGeneration;
  // The prefix decides before the byte order, so prefixed data gets a prefix id whatever
  // d.bigEndian says.
  if (d.prefixed) return newLayout ? DF_FORMAT_PREFIX4 : DF_FORMAT_PREFIX3;
  if (d.bigEndian) return newLayout ? DF_FORMAT_BE4 : DF_FORMAT_BE3;
  return newLayout ? DF_FORMAT_LE4 : DF_FORMAT_LE3;
}

std::string VersionOf(uint32_t generation) {
  // 3 gives "3.0", while 1 or 7 gives "generation 1" or "generation 7".
  if (generation >= 2 && generation <= 4) return std::to_string(generation) + ".0";
  return "generation " + std::to_string(generation);
}

void NotReadable(Identification& id, FileKind kind, DetectFailure failure, std::string reason) {
  id.kind = kind;
  id.readable = false;
  id.failure = failure;
  id.reason = std::move(reason);
}

// Names the presentation data whose first bytes are `head`.
void IdentifyData(const std::vector<uint8_t>& head, Identification& id) {
  Detection& d = id.detection;
  id.mimeType = kPresentationMime;
  id.format = "PowerPoint";
  // One byte is enough here, because callers pass only heads that HasMagic accepted in one of the
  // two orders; that also guarantees head[0] exists.
  d.bigEndian = head[0] != DF_MAGIC_LE_FIRST_BYTE;
  id.dataFound = true;
  // The Mac application wrote big-endian data, and its files travel with
  // the MacBinary prefix.
  id.platform = d.bigEndian || d.prefixed ? "Mac" : "Windows";
  // A head of 4 to 7 bytes has the magic but no whole generation. Byte order and platform are
  // already set and stay in the result.
  if (head.size() < kHeaderBytes) {
    NotReadable(id, FileKind::DamagedPresentation, DetectFailure::NotPresentation,
                "truncated: too short for a presentation header");
    return;
  }
  d.generation = Generation(head, d.bigEndian);
  id.version = VersionOf(d.generation);
  if (d.generation < kNewestOldGeneration) {
    NotReadable(id, FileKind::OlderPresentation, DetectFailure::NotPresentation,
                "generation-" + std::to_string(d.generation) +
                    " presentation: not a format the filter reads");
    return;
  }
  id.kind = FileKind::Presentation;
  id.readable = true;
  // Reached only for generation 3 and above; the returns before it leave formatId at 0.
  d.formatId = FormatId(d);
}

bool Listed(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift, since a value of 0x80 or more shifted by 24 would
  // not fit in an int. The caller makes sure that four bytes follow `at`.
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

void IdentifyNewer(const ByteSource& compound, Identification& id) {
  // The reason is left empty here and filled in at the end, once the version is known.
  NotReadable(id, FileKind::NewerPresentation, DetectFailure::NoStream, "");
  id.mimeType = kPresentationMime;
  id.format = "PowerPoint";
  id.container = std::string("compound file, \"") + kNewerStream + "\" stream";
  const auto user = StreamHead(compound, kCurrentUserStream, kCurrentUserTokenAt + 4);
  // All 16 bytes (12 before the token, 4 of it) must be there before Le32 may read them; a missing
  // or shorter stream gives "95 or later".
  const bool token = user && user->size() == kCurrentUserTokenAt + 4 &&
                     (Le32(*user, kCurrentUserTokenAt) == kCurrentUserToken ||
                      Le32(*user, kCurrentUserTokenAt) == kCurrentUserTokenEncrypted);
  id.version = token ? "97-2003" : "95 or later";
  id.reason = "PowerPoint " + id.version + " presentation (a \"" + kNewerStream +
              "\" stream): a newer format than the filter reads";
}

// Names the compound file `view`; fills `data` with the head of its
// presentation data when it has one.
void IdentifyCompound(const ByteSource& view, Identification& id, std::vector<uint8_t>& data) {
  id.mimeType = kCompoundMime;
  id.format = "compound file";
  id.container = "compound file";
  if (!view.IsCompound()) {
    id.container = "compound file (damaged)";
    NotReadable(id, FileKind::DamagedCompound, DetectFailure::NoStream,
                "damaged compound file: its directory is unreadable");
    return;
  }
  const std::vector<std::string> names = view.StreamNames();
  // Looked for before the newer stream, so a file with both is judged by this one alone, even when
  // it turns out to be damaged.
  if (Listed(names, DF_DATA_STREAM_NAME)) {
    id.mimeType = kPresentationMime;
    id.format = "PowerPoint";
    id.container = "compound file, \"" DF_DATA_STREAM_NAME "\" stream";
    id.detection.compound = true;
    const auto head = StreamHead(view, DF_DATA_STREAM_NAME, kHeaderBytes);
    if (!head) {
      NotReadable(id, FileKind::DamagedPresentation, DetectFailure::NoStream,
                  "compound file whose \"" DF_DATA_STREAM_NAME "\" stream cannot be read");
    } else if (!HasMagic(*head)) {
      NotReadable(id, FileKind::DamagedPresentation, DetectFailure::NotPresentation,
                  "the \"" DF_DATA_STREAM_NAME "\" stream holds no presentation data");
    } else {
      // Filled only in this branch and then never empty, which is how IdentifyView knows that
      // there is data to identify.
      data = *head;
    }
    return;
  }
  if (Listed(names, kNewerStream)) {
    IdentifyNewer(view, id);
    return;
  }
  // Has to precede the loop, which appends to this reason, for example " (a Word document)".
  NotReadable(id, FileKind::OtherCompound, DetectFailure::NoStream,
              "compound file without a \"" DF_DATA_STREAM_NAME "\" stream");
  for (const CompoundKind& kind : kOtherCompounds) {
    if (Listed(names, kind.stream)) {
      id.format = kind.format;
      id.mimeType = kind.mime;
      id.reason += std::string(" (a ") + kind.format + " document)";
      break;
    }
  }
}

// Answers whether `view` holds presentation data or is a compound file
// (then `id` says what it is).
bool IdentifyView(const ByteSource& view, Identification& id) {
  // These same bytes serve IdentifyData for a plain file, so the signature's length must not be
  // below kHeaderBytes, or every plain presentation would count as truncated.
  const std::vector<uint8_t> head = Head(view, kCompoundSignature.size());
  if (HasMagic(head)) {
    id.container = "plain file";
    IdentifyData(head, id);
    return true;
  }
  if (!HeadIs(head, kCompoundSignature)) return false;
  std::vector<uint8_t> data;
  IdentifyCompound(view, id, data);
  // Replaces the format and the verdict but keeps the container text that IdentifyCompound wrote.
  if (!data.empty()) IdentifyData(data, id);
  return true;
}

}  // namespace

std::string Identification::Name() const {
  std::string name = format;
  if (!version.empty()) name += " " + version;
  if (!platform.empty()) name += " (" + platform + ")";
  return name;
}

Identification Identify(const std::shared_ptr<const ByteSource>& file) {
  Identification id;
  if (file->size() == 0) {
    id.mimeType = "application/x-zerosize";
    id.format = "empty file";
    NotReadable(id, FileKind::Empty, DetectFailure::NotPresentation, "empty file");
    return id;
  }
  if (IdentifyView(*file, id)) return id;
  // Set before the second attempt because IdentifyData and FormatId read it for the platform and
  // the id. The failed first attempt wrote nothing to `id`.
  id.detection.prefixed = true;
  const RangeSource view(file, DF_PREFIX_BYTES, kMaxFileSize);
  if (IdentifyView(view, id)) {
    id.container += " after a 128-byte prefix";
    return id;
  }
  // Starts afresh so that an unknown file does not keep the prefixed flag set for the second
  // attempt.
  id = Identification{};
  NotReadable(id, FileKind::Unknown, DetectFailure::NotPresentation,
              "not a presentation: no presentation data or compound file at byte 0 or 128");
  return id;
}

bool IsMacFormat(uint16_t formatId) {
  switch (formatId) {
    case DF_FORMAT_BE3:
    case DF_FORMAT_BE4:
    // FormatId does not give the "latest" ids, but they are recognised here and in FormatName.
    case DF_FORMAT_BE_LATEST:
    case DF_FORMAT_PREFIX3:
    case DF_FORMAT_PREFIX4:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<const ByteSource> OpenCompoundStream(
    const std::shared_ptr<const ByteSource>& file, std::string_view name) {
  if (auto stream = file->OpenStream(name)) return stream;
  // Nothing can follow the prefix in a file this short, and the subtraction below needs a larger
  // size: 1000 bytes leave a view of 872.
  if (file->size() <= DF_PREFIX_BYTES) return nullptr;
  return RangeSource(file, DF_PREFIX_BYTES, file->size() - DF_PREFIX_BYTES).OpenStream(name);
}

Detection DetectFormat(const std::shared_ptr<const ByteSource>& file) {
  const Identification id = Identify(file);
  // A Detection that is returned has therefore been through FormatId.
  if (!id.readable) throw DetectError(id.failure, id.reason);
  return id.detection;
}

const char* FormatName(uint16_t formatId) {
  switch (formatId) {
    case DF_FORMAT_LE4:
    case DF_FORMAT_LE3:
    case DF_FORMAT_LE_LATEST:
      return DF_FORMAT_NAME;
    default:
      // The two literals are joined at compile time, so the result is a static string that the
      // caller need not free.
      return IsMacFormat(formatId) ? "Mac " DF_FORMAT_NAME : "unknown";
  }
}

}  // namespace dfhost
