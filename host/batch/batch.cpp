#include "batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_map>

namespace dfhost::batch {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// --- Names ------------------------------------------------------------------

// Calls `valid` with each run of valid UTF-8 and `invalid` with each byte
// that is not part of one.
template <typename Valid, typename Invalid>
void SplitUtf8(std::string_view text, Valid valid, Invalid invalid) {
  while (!text.empty()) {
    const gchar* end = nullptr;
    g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
    const auto good = static_cast<size_t>(end - text.data());
    if (good) valid(text.substr(0, good));
    if (good == text.size()) return;
    invalid(static_cast<unsigned char>(text[good]));
    text.remove_prefix(good + 1);
  }
}

bool IsUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Appends `text` with the bytes that are not UTF-8 as \xHH, for a name
// that JSON can carry.
void AppendEscaped(std::string& out, std::string_view text) {
  SplitUtf8(
      text, [&](std::string_view run) { out += run; },
      [&](unsigned char byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
      });
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// Appends a number as std::to_string writes it, without its string.
template <typename Integer>
void AppendNumber(std::string& out, Integer n) {
  char text[24];
  const auto written = std::to_chars(text, text + sizeof text, n);
  out.append(text, written.ptr);
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string FormatId(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(id));
  return text;
}

// The safe form of a relative name (see SafeRelative), on its text: names
// are made for every file of a collection, and the path's own operations
// split it into components at every step.
std::string SafeRelativeText(std::string_view name) {
  // Printable ASCII in components that are neither empty, "." nor "..":
  // most names, safe as they are.
  bool safeAlready = !name.empty();
  for (size_t i = 0, start = 0; safeAlready && i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view part = name.substr(start, i - start);
      safeAlready = !part.empty() && part != "." && part != "..";
      start = i + 1;
    } else {
      safeAlready = name[i] >= 0x20 && name[i] < 0x7F;
    }
  }
  if (safeAlready) return std::string(name);
  std::string safe;
  while (!name.empty()) {
    const size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    std::string text;
    SplitUtf8(
        part, [&](std::string_view run) { text += run; }, [&](unsigned char) { text += '_'; });
    if (text.empty() || text == ".") continue;
    if (text == "..") text = "_";
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    if (!safe.empty()) safe += '/';
    safe += text;
  }
  return safe;
}

// Where the output of the input at `relative` goes: its safe form without
// the extension (as the path's replace_extension takes it off: from the
// last dot that does not start the name).
std::string BaseOf(std::string_view relative) {
  std::string safe = SafeRelativeText(relative);
  const size_t start = safe.rfind('/') + 1;  // npos + 1 == 0
  const size_t dot = safe.rfind('.');
  if (dot != std::string::npos && dot > start) safe.erase(dot);
  const std::string_view name = std::string_view(safe).substr(start);
  if (name.empty() || name == "_") safe.replace(start, std::string::npos, "unnamed");
  return safe;
}

// Keeps output bases distinct: a second "deck" (deck.ppt beside deck.pps,
// or the same name under two directory arguments) becomes "deck~2". The
// bases are in their safe form, so the same text is the same place. The
// bases taken are found through a table of the inputs' indices, open to
// linear probing: a set of their texts took some 56 bytes an input.
void MakeDistinct(std::vector<Input>& inputs) {
  constexpr uint32_t kFree = UINT32_MAX;
  if (inputs.size() >= kFree) throw std::length_error("too many inputs");
  size_t size = 16;
  while (size < 2 * inputs.size()) size *= 2;
  std::vector<uint32_t> table(size, kFree);
  const std::hash<std::string_view> hash;
  // Where `base` is in the table, or the free place where it would go.
  const auto placeOf = [&](std::string_view base) {
    for (size_t at = hash(base) & (size - 1);; at = (at + 1) & (size - 1)) {
      if (table[at] == kFree || inputs[table[at]].outputBaseText() == base) return at;
    }
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& input = inputs[i];
    if (!input.skipped().empty()) continue;
    size_t at = placeOf(input.outputBaseText());
    for (unsigned n = 2; table[at] != kFree; ++n) {
      const std::string base = std::string(input.outputBaseText()) + '~' + std::to_string(n);
      at = placeOf(base);
      if (table[at] == kFree) input.setOutputBase(base);
    }
    table[at] = static_cast<uint32_t>(i);
  }
}

}  // namespace

std::string SkipReason(fs::file_type type, bool link) {
  const std::string prefix = link ? "a symbolic link to " : "";
  switch (type) {
    case fs::file_type::not_found:
      return link ? "a symbolic link to nothing" : "no such file or directory";
    case fs::file_type::directory:
      return prefix + "a directory, not followed";
    case fs::file_type::fifo:
      return prefix + "a FIFO, not read";
    case fs::file_type::socket:
      return prefix + "a socket, not read";
    case fs::file_type::block:
    case fs::file_type::character:
      return prefix + "a device, not read";
    default:
      return prefix + "not a regular file";
  }
}

namespace {

// The type a directory entry gives, where the file system says it.
fs::file_type EntryType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return fs::file_type::regular;
    case DT_DIR:
      return fs::file_type::directory;
    case DT_LNK:
      return fs::file_type::symlink;
    case DT_FIFO:
      return fs::file_type::fifo;
    case DT_SOCK:
      return fs::file_type::socket;
    case DT_BLK:
      return fs::file_type::block;
    case DT_CHR:
      return fs::file_type::character;
    default:
      return fs::file_type::none;
  }
}

// What a stat answered (`result`, and errno after it), as the filesystem
// library's status names it.
fs::file_type TypeOf(int result, const struct stat& st) {
  if (result != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fs::file_type::not_found;
    return errno == EOVERFLOW ? fs::file_type::unknown : fs::file_type::none;
  }
  return EntryType(IFTODT(st.st_mode));
}

fs::file_type TypeAt(int dir, const char* name, int flags) {
  struct stat st {};
  const int result = fstatat(dir, name, &st, flags);
  return TypeOf(result, st);
}

// Collects what is below one directory argument, each directory's entries
// in name order and a directory's contents in place of its name: the
// order of the paths compared component by component. It reads the
// directories' own entries with the types they give, a system call more
// only for a link (or where the file system gives no type), and keeps one
// text of the path being walked: the library's recursive iterator built a
// path with its list of components for every entry, and the paths had to
// be sorted as a whole afterwards.
class Walk {
 public:
  Walk(std::vector<Input>& inputs, std::string_view argument)
      : inputs_(inputs), path_(argument) {
    if (!path_.empty() && path_.back() != '/') path_ += '/';
    below_ = path_.size();
  }

  // Takes over `fd`, the directory whose path (with its separator) is the
  // walk's path.
  void Directory(int fd) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return;
    }
    struct Entry {
      size_t offset;
      size_t size;
      unsigned char type;
    };
    std::string names;
    std::vector<Entry> entries;
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const size_t size = std::strlen(name);
      entries.push_back({names.size(), size, entry->d_type});
      names.append(name, size + 1);
    }
    const auto nameOf = [&](const Entry& e) {
      return std::string_view(names).substr(e.offset, e.size);
    };
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); });
    const size_t mark = path_.size();
    for (const Entry& e : entries) {
      const char* name = names.c_str() + e.offset;
      path_.append(name, e.size);
      Found(dirfd(dir), name, EntryType(e.type));
      path_.resize(mark);
    }
    closedir(dir);
  }

 private:
  // The entry `name` of `dir`, whose path is the walk's path now.
  void Found(int dir, const char* name, fs::file_type type) {
    if (type == fs::file_type::none) {
      type = TypeAt(dir, name, AT_SYMLINK_NOFOLLOW);
      // Gone meanwhile, or not to be looked at: what a stat that follows
      // links says of it.
      if (type == fs::file_type::not_found || type == fs::file_type::none)
        return Add(TypeAt(dir, name, 0), false);
    }
    if (type == fs::file_type::directory) {
      const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        // A directory this user may not read is passed over, as find
        // does; one that cannot be read for another reason is said.
        if (errno != EACCES)
          Add(fs::file_type::none, false,
              std::string("a directory that cannot be read: ") + std::strerror(errno));
        return;
      }
      path_ += '/';
      Directory(sub);
      return;
    }
    if (type == fs::file_type::symlink) return Add(TypeAt(dir, name, 0), true);
    Add(type, false);
  }

  void Add(fs::file_type target, bool link, std::string reason = {}) {
    if (reason.empty() && target != fs::file_type::regular) reason = SkipReason(target, link);
    inputs_.emplace_back(path_, BaseOf(std::string_view(path_).substr(below_)), reason);
  }

  std::vector<Input>& inputs_;
  size_t below_;  // where the names below the argument start in the path
  std::string path_;
};

// --- Report lines -------------------------------------------------------------

std::string Iso8601(std::chrono::system_clock::time_point when) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return text;
}

Json OrNull(const std::string& text) {
  return text.empty() ? Json() : Json(text);
}

Json IdentityJson(const Identity& identity) {
  Json j;
  j["size"] = identity.size ? Json(*identity.size) : Json();
  j["sha256"] = OrNull(identity.sha256);
  j["mime_type"] = OrNull(identity.mimeType);
  j["format_name"] = OrNull(identity.formatName);
  j["format"] = identity.formatId ? Json(FormatId(*identity.formatId)) : Json();
  return j;
}

// What became of one input, however it ended.
struct Finished {
  std::string status = "ok";  // ok, truncated, error, timeout, out-of-memory, skipped
  std::string category;
  std::optional<int> exitStatus;
  std::string error;
  uint32_t slides = 0;
  std::vector<std::string> outputs;
  std::vector<std::string> warnings;
};

std::string Dump(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ReportLine(const Input& input, const Json& identity, const Finished& f,
                       std::chrono::system_clock::time_point started, double ms,
                       const RunOptions& options) {
  Json line;
  const std::string name(input.pathText());
  if (IsUtf8(name)) {
    line["path"] = name;
  } else {
    line["path"] = Escaped(name);
    line["path_bytes"] = Hex(name);
  }
  for (const char* key : {"size", "sha256", "mime_type", "format_name", "format"})
    line[key] = identity.contains(key) ? identity[key] : Json();
  line["slides"] = f.slides;
  line["status"] = f.status;
  line["category"] = OrNull(f.category);
  line["exit_status"] = f.exitStatus ? Json(*f.exitStatus) : Json();
  line["error"] = OrNull(f.error);
  line["to"] = options.kind;
  line["outputs"] = f.outputs;
  if (!f.warnings.empty()) line["warnings"] = f.warnings;
  line["started"] = Iso8601(started);
  line["ms"] = static_cast<double>(static_cast<long long>(ms * 10 + 0.5)) / 10;
  line["tool"] = options.tool;
  return Dump(line);
}

// --- Progress -----------------------------------------------------------------

// As "%lld h %02lld min", "%lld min %02lld s" or "%lld s" write it.
void AppendDuration(std::string& out, double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  const auto twoDigits = [&](long long n) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
  };
  if (s >= 3600) {
    AppendNumber(out, s / 3600);
    out += " h ";
    twoDigits(s / 60 % 60);
    out += " min";
  } else if (s >= 60) {
    AppendNumber(out, s / 60);
    out += " min ";
    twoDigits(s % 60);
    out += " s";
  } else {
    AppendNumber(out, s);
    out += " s";
  }
}

// Redraws a bar on a terminal at most every tenth of a second, or prints
// one plain line per finished file; both say the rate and the time left.
class Progress {
 public:
  Progress(const RunOptions& options, size_t total)
      : out_(options.progress),
        terminal_(options.terminal),
        total_(total),
        totalText_(std::to_string(total)) {}

  void Finished(const Input& input, std::string_view status, std::string_view error,
                double ms) {
    if (out_ == nullptr) return;
    ++done_;
    const bool failure = status != "ok" && status != "truncated" && status != "kept";
    if (failure) ++failed_;
    // What is said is gathered and written once per wake-up of the parent
    // (Flush): stderr is unbuffered, and a write per piece, or per file,
    // cost the parent more than a small deck's conversion. It is put
    // together in a string, not a stream: a stream's set-up per line was
    // most of the parent's work for a small deck.
    std::string& line = pending_;
    if (!terminal_) {
      line += '[';
      AppendNumber(line, done_);
      line += '/';
      line += totalText_;
      line += "] ";
      line += status;
      line += ' ';
      AppendEscaped(line, input.pathText());
      if (!error.empty()) {
        line += ": ";
        line += error;
      }
      line += " (";
      AppendNumber(line, static_cast<long long>(ms));
      line += " ms; ";
      AppendPace(line);
      line += ")\n";
      return;
    }
    // A failure gets a line of its own above the bar, which is drawn again.
    if (failure || status == "truncated") {
      line += "\r\033[K";
      AppendEscaped(line, input.pathText());
      line += ": ";
      line += status;
      line += ": ";
      line += error;
      line += '\n';
    }
    const auto now = Clock::now();
    if (failure || done_ == total_ || now - lastDraw_ >= std::chrono::milliseconds(100)) {
      lastDraw_ = now;
      constexpr size_t kWidth = 30;
      const size_t filled = total_ ? done_ * kWidth / total_ : kWidth;
      line += "\r\033[K[";
      line.append(filled, '#');
      line.append(kWidth - filled, '.');
      line += "] ";
      AppendNumber(line, done_);
      line += '/';
      line += totalText_;
      if (failed_) {
        line += ", ";
        AppendNumber(line, failed_);
        line += " failed";
      }
      line += ", ";
      AppendPace(line);
      if (done_ == total_) line += '\n';
    }
  }

  void Flush() {
    if (out_ == nullptr || pending_.empty()) return;
    out_->rdbuf()->sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    out_->flush();
    pending_.clear();
  }

 private:
  void AppendPace(std::string& line) const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    // To a tenth, as "%.1f" writes it but for a rate that falls exactly
    // half way; a double's conversion cost more than the rest of the line.
    const auto tenths = static_cast<unsigned long long>(rate * 10 + 0.5);
    AppendNumber(line, tenths / 10);
    line += '.';
    line += static_cast<char>('0' + tenths % 10);
    line += " files/s";
    if (done_ == total_) return;
    line += ", ";
    if (rate > 0) {
      AppendDuration(line, static_cast<double>(total_ - done_) / rate);
    } else {
      line += '?';
    }
    line += " left";
  }

  std::ostream* out_;
  bool terminal_;
  size_t total_;
  std::string totalText_;
  size_t done_ = 0;
  size_t failed_ = 0;
  std::string pending_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
};

// --- Earlier runs -------------------------------------------------------------

// The last line of an earlier report for each input, by the bytes of its
// path: the line's place among the lines, parsed again by the worker that
// meets the input. The parsed lines took some 2 KB for every file of the
// run, in the parent and in every worker.
using EarlierIndex = std::unordered_map<std::string, size_t>;

EarlierIndex EarlierLines(const std::vector<std::string>* lines) {
  EarlierIndex earlier;
  if (lines == nullptr) return earlier;
  for (size_t i = 0; i < lines->size(); ++i) {
    Json line = Json::parse((*lines)[i], nullptr, false);
    if (line.is_discarded() || !line.is_object() || !line["path"].is_string()) continue;
    std::string key = line["path"].get<std::string>();
    if (line.contains("path_bytes") && line["path_bytes"].is_string())
      key = Unhex(line["path_bytes"].get<std::string>());
    earlier[key] = i;
  }
  return earlier;
}

bool EarlierResultStands(const Json* line, const Identity& identity, const std::string& kind,
                         const OutputTree& tree) {
  if (line == nullptr || identity.sha256.empty() || !identity.size) return false;
  const Json& l = *line;
  const bool done = l.value("status", "") == "ok" || l.value("status", "") == "truncated";
  if (!done || l.value("to", "") != kind || l.value("sha256", "") != identity.sha256 ||
      !l["size"].is_number_unsigned() || l["size"].get<uint64_t>() != *identity.size ||
      !l["outputs"].is_array()) {
    return false;
  }
  for (const Json& output : l["outputs"]) {
    if (!output.is_string() || !tree.HasFile(SafeRelative(output.get<std::string>())))
      return false;
  }
  return true;
}

// --- Worker processes -----------------------------------------------------------

// The exit status of a worker that lost its parent.
constexpr int kWorkerParentGone = 87;

struct Shared {
  const std::vector<Input>& inputs;
  const Converter& convert;
  const OutputTree& tree;
  const RunOptions& options;
  const EarlierIndex& earlier;
  // The inputs in the order they are handed out (see HandOutOrder), and the
  // number handed out so far.
  const std::vector<size_t>& order;
  std::atomic<size_t>& next;

  // The next input to take, or none when all have been.
  std::optional<size_t> Take() const {
    const size_t k = next.fetch_add(1);
    if (k >= order.size()) return std::nullopt;
    return order[k];
  }
};

// The inputs a turn of each output directory at a time (each directory's
// in the collection's order): taken in the collection's order, every
// worker linked its files into the same directory at once, and waited on
// that directory's lock (and on the search for a free inode near it).
std::vector<size_t> HandOutOrder(const std::vector<Input>& inputs) {
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto [it, added] =
        groupOf.try_emplace(std::string(inputs[i].outputDirectory()), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::vector<size_t> order;
  order.reserve(inputs.size());
  for (size_t turn = 0; order.size() < inputs.size(); ++turn) {
    for (const std::vector<size_t>& group : groups) {
      if (turn < group.size()) order.push_back(group[turn]);
    }
  }
  return order;
}

template <typename TimePoint>
int64_t Nanoseconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// What a worker is on, in memory it shares with the parent: the input it
// started and when, and what the file is once known. Sent through the
// pipe, they cost every file two writes of the worker and two wake-ups of
// the parent, which shares the processors with the workers and needs them
// only to judge a limit and to say the line of a worker that ended without
// one (read once the worker is gone).
struct Slot {
  static constexpr size_t kNone = SIZE_MAX;
  std::atomic<size_t> index{kNone};       // set last, after the times of its start
  std::atomic<int64_t> started{0};        // steady clock, nanoseconds
  std::atomic<int64_t> startedWall{0};    // system clock, nanoseconds
  std::atomic<uint32_t> identitySize{0};  // 0: not known yet
  char identity[1024];                    // one larger is sent as "I i IDENTITY"

  void Start(size_t input, Clock::time_point when, std::chrono::system_clock::time_point wall) {
    identitySize.store(0, std::memory_order_relaxed);
    started.store(Nanoseconds(when), std::memory_order_relaxed);
    startedWall.store(Nanoseconds(wall), std::memory_order_relaxed);
    index.store(input, std::memory_order_release);
  }
  bool Identify(const std::string& json) {
    if (json.size() > sizeof identity) return false;
    std::memcpy(identity, json.data(), json.size());
    identitySize.store(static_cast<uint32_t>(json.size()), std::memory_order_release);
    return true;
  }
};

// How a worker tells its parent: messages through its pipe, the rest in
// its slot. fd -1 and no slot: a conversion with no parent (ConvertHere).
struct Teller {
  int fd = -1;
  Slot* slot = nullptr;
};

void Tell(int fd, const std::string& message) {
  if (fd >= 0 && !WriteAll(fd, message + "\n")) RemoveStagingAndExit(kWorkerParentGone);
}

class WorkerConversion final : public Conversion {
 public:
  WorkerConversion(const Shared& shared, size_t index, Teller teller)
      : shared_(shared),
        index_(index),
        teller_(teller),
        outputs_(shared.tree, fs::path(shared.inputs[index].outputDirectory()),
                 StagingName(static_cast<long>(getpid()), index)) {}

  bool Identified(const Identity& identity) override {
    identity_ = IdentityJson(identity);
    if (teller_.slot != nullptr) {
      std::string json = Dump(identity_);
      if (!teller_.slot->Identify(json))
        Tell(teller_.fd, "I " + std::to_string(index_) + " " + json);
    }
    const auto it = shared_.earlier.find(std::string(shared_.inputs[index_].pathText()));
    Json line;
    if (it != shared_.earlier.end())
      line = Json::parse((*shared_.options.earlier)[it->second], nullptr, false);
    kept_ = EarlierResultStands(it == shared_.earlier.end() ? nullptr : &line, identity,
                                shared_.options.kind, shared_.tree);
    return !kept_;
  }
  StagedOutputs& Outputs() override { return outputs_; }
  bool kept() const { return kept_; }
  const Json& identity() const { return identity_; }

 private:
  const Shared& shared_;
  size_t index_;
  Teller teller_;
  StagedOutputs outputs_;
  bool kept_ = false;
  Json identity_ = Json::object();
};

const char* ResultName(Result result) {
  switch (result) {
    case Result::Ok:
      return "ok";
    case Result::Truncated:
      return "truncated";
    case Result::Failed:
      break;
  }
  return "error";
}

// Answers the file's report line, or an empty one when the earlier run's
// result stands.
std::string ConvertOne(const Shared& shared, size_t index, Teller teller) {
  const Input& input = shared.inputs[index];
  const auto started = Clock::now();
  const auto startedWall = std::chrono::system_clock::now();
  if (teller.slot != nullptr) teller.slot->Start(index, started, startedWall);
  const int fd = teller.fd;
  WorkerConversion conversion(shared, index, teller);
  Outcome outcome;
  std::vector<std::string> outputs;
  try {
    outcome = shared.convert(input, conversion);
  } catch (const std::bad_alloc&) {
    outcome.result = Result::Failed;
    outcome.category = "out-of-memory";
    outcome.exitStatus = -1;
    outcome.error = "an allocation failed";
  } catch (const std::exception& error) {
    outcome.result = Result::Failed;
    outcome.category = "unreadable";
    outcome.exitStatus = 4;
    outcome.error = error.what();
  } catch (...) {
    outcome.result = Result::Failed;
    outcome.category = "unreadable";
    outcome.exitStatus = 4;
    outcome.error = "unknown failure";
  }
  const auto milliseconds = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  };
  if (conversion.kept()) {
    Tell(fd, "K " + std::to_string(index) + " " + std::to_string(milliseconds()));
    return {};
  }
  // From the renames to the parent's hearing of them, a signal would leave
  // files in place that no report line lists.
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, &old);
  if (outcome.result != Result::Failed) {
    try {
      outputs = conversion.Outputs().Commit();
    } catch (const OutputError& error) {
      outcome.result = Result::Failed;
      outcome.category = "output";
      outcome.exitStatus = 4;
      outcome.error = error.what();
    }
  }
  conversion.Outputs().Discard();
  Finished f;
  f.status = outcome.category == "out-of-memory" ? "out-of-memory" : ResultName(outcome.result);
  if (outcome.result != Result::Ok) f.category = outcome.category;
  if (outcome.exitStatus >= 0) f.exitStatus = outcome.exitStatus;
  f.error = outcome.error;
  f.slides = outcome.slides;
  f.outputs = std::move(outputs);
  f.warnings = std::move(outcome.warnings);
  // The line is made here, so that the parent, which every worker waits
  // on, only writes it.
  const double ms = milliseconds();
  std::string line =
      ReportLine(input, conversion.identity(), f, startedWall, ms, shared.options);
  // The reason a failure gives, as its line has it, for the progress: the
  // parent, which every worker waits on, read it from the whole line once
  // (some 45 000 instructions a failed file).
  const std::string reason =
      f.status == "ok" || f.error.empty() ? std::string() : Dump(Json(f.error));
  Tell(fd, "D " + std::to_string(index) + " " + std::to_string(ms) + " " + f.status + " " +
               std::to_string(reason.size()) + " " + reason + " " + line);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return line;
}

void EndWorker(int signal) {
  RemoveStagingAndExit(128 + signal);
}

// Takes inputs from the shared counter until none is left, saying in its
// slot which one it is on and what the file is, and telling the parent
// "D i MS STATUS N REASON LINE" (the file's report line, and its failure's
// reason for the progress; or "K i MS": kept from the
// earlier run) after each one.
[[noreturn]] void WorkerMain(const Shared& shared, Teller teller, pid_t parent,
                             const sigset_t& mask) {
  TieToParent(parent);
  struct sigaction ending {};
  ending.sa_handler = EndWorker;
  sigemptyset(&ending.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  while (const std::optional<size_t> i = shared.Take()) {
    if (shared.inputs[*i].skipped().empty()) ConvertOne(shared, *i, teller);
  }
  _exit(0);
}

// --- The parent ---------------------------------------------------------------

int g_wake = -1;
volatile sig_atomic_t g_stopSignal = 0;

void OnStop(int signal) {
  g_stopSignal = signal;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(g_wake, &byte, 1);
}

// The parent's handlers for the run: SIGINT, SIGTERM and SIGHUP stop it;
// SIGXFSZ is ignored, so that a file size limit fails the write instead of
// killing the batch.
class StopSignals {
 public:
  StopSignals() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    g_wake = wake_[1];
    g_stopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (size_t k = 0; k < kSignals.size(); ++k) sigaction(kSignals[k], &stop, &old_[k]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &oldFileSize_);
  }
  ~StopSignals() {
    for (size_t k = 0; k < kSignals.size(); ++k) sigaction(kSignals[k], &old_[k], nullptr);
    sigaction(SIGXFSZ, &oldFileSize_, nullptr);
    g_wake = -1;
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return wake_[0]; }
  void Drain() const {
    char buffer[64];
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
  }
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

 private:
  int wake_[2] = {-1, -1};
  std::array<struct sigaction, 3> old_{};
  struct sigaction oldFileSize_ {};
};

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  Slot* slot = nullptr;
  std::string pending;            // bytes after the last complete line
  size_t answered = Slot::kNone;  // the last input it sent the line of
  // The JSON of an "I" message (an identity too large for the slot) and its
  // input, read only when the parent says the line.
  std::string identity;
  size_t identityOf = Slot::kNone;
  enum class Ended { No, Timeout, Memory } ended = Ended::No;
  size_t endedOn = Slot::kNone;  // the input it was ended on

  // The input it has started and not answered, as its slot says.
  std::optional<size_t> Current() const {
    const size_t index = slot->index.load(std::memory_order_acquire);
    if (index == Slot::kNone || index == answered) return std::nullopt;
    return index;
  }
  Clock::time_point Started() const {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(slot->started.load(std::memory_order_relaxed))));
  }
  std::chrono::system_clock::time_point StartedWall() const {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(slot->startedWall.load(std::memory_order_relaxed))));
  }
};

// Read with a system call each, not a stream: a stream's set-up (its
// locale above all) cost more than the read.
uint64_t ResidentBytes(pid_t pid) {
  std::string path = "/proc/";
  AppendNumber(path, pid);
  path += "/statm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  if (n <= 0) return 0;
  // "size resident shared ...", in pages.
  const char* end = text + n;
  const char* at = std::find(static_cast<const char*>(text), end, ' ');
  uint64_t resident = 0;
  if (at != end) std::from_chars(at + 1, end, resident);
  static const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return resident * page;
}

// How often a worker's resident size is looked at: often enough that a
// conversion cannot grow far past the limit between two looks (pages are
// touched at a few GB/s at most), and no more, since reading /proc for
// every worker at every message cost the parent more than the text of a
// small deck costs a worker.
constexpr auto kMemoryEvery = std::chrono::milliseconds(50);

// How long the parent lets the workers' lines gather between two looks.
constexpr std::chrono::nanoseconds kGather = std::chrono::microseconds(500);

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

class Parent {
 public:
  Parent(const Shared& shared, std::span<Slot> slots, ReportFile& report, Progress& progress,
         Summary& summary)
      : shared_(shared),
        slots_(slots),
        report_(report),
        progress_(progress),
        summary_(summary) {}

  void Run(unsigned jobs) {
    const Json none = Json::object();
    for (const Input& input : shared_.inputs) {
      if (input.skipped().empty()) continue;
      Finished f;
      f.status = "skipped";
      f.category = "unreadable";
      f.exitStatus = 4;
      f.error = input.skipped();
      Emit(input, none, f, std::chrono::system_clock::now(), 0);
    }
    for (unsigned j = 0; j < jobs && !stopping_ && Spawn(); ++j) {
    }
    while (!workers_.empty()) Step();
    progress_.Flush();
    // No worker could be started (or started again): what is left is said
    // so rather than passed over.
    const std::string reason =
        std::string("no worker process could be started: ") + std::strerror(spawnError_);
    for (std::optional<size_t> taken; !stopping_ && (taken = shared_.Take());) {
      const size_t i = *taken;
      if (!shared_.inputs[i].skipped().empty()) continue;
      Finished f;
      f.status = "error";
      f.category = "unreadable";
      f.exitStatus = 4;
      f.error = reason;
      Emit(shared_.inputs[i], none, f, std::chrono::system_clock::now(), 0);
    }
    progress_.Flush();
  }

 private:
  bool Spawn() {
    // A slot no worker holds: one per worker started at once.
    Slot* slot = nullptr;
    for (Slot& s : slots_) {
      if (std::none_of(workers_.begin(), workers_.end(),
                       [&](const Worker& w) { return w.slot == &s; })) {
        slot = &s;
        break;
      }
    }
    if (slot == nullptr) return false;
    slot->index.store(Slot::kNone, std::memory_order_relaxed);
    slot->identitySize.store(0, std::memory_order_relaxed);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      spawnError_ = errno;
      return false;
    }
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int s : StopSignals::kSignals) sigaddset(&ending, s);
    // Blocked across the fork, so that a signal cannot reach the child
    // before it has handlers of its own.
    pthread_sigmask(SIG_BLOCK, &ending, &old);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (const Worker& w : workers_) close(w.fd);
      WorkerMain(shared_, Teller{fds[1], slot}, parent, old);
    }
    if (pid < 0) spawnError_ = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return false;
    }
    Worker w;
    w.pid = pid;
    w.fd = fds[0];
    w.slot = slot;
    workers_.push_back(std::move(w));
    return true;
  }

  void Step() {
    const auto now = Clock::now();
    int wait = shared_.options.maxMemoryBytes ? static_cast<int>(kMemoryEvery.count()) : -1;
    // The first time limit to come: that of the conversion started first.
    // One between two inputs is looked at again a whole limit later: the
    // input it starts meanwhile has its own start in the slot then.
    std::optional<Clock::time_point> first;
    for (const Worker& w : workers_) {
      if (w.ended != Worker::Ended::No || shared_.options.timeoutSeconds <= 0) continue;
      const Clock::time_point started = w.Current() ? w.Started() : now;
      if (!first || started < *first) first = started;
    }
    if (first) {
      const auto deadline =
          *first + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(shared_.options.timeoutSeconds));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            std::max(deadline - now, Clock::duration{}))
                            .count();
      wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
    }
    if (stopping_) wait = wait < 0 ? 200 : std::min(wait, 200);

    std::vector<pollfd>& polls = polls_;
    polls.clear();
    for (const Worker& w : workers_) polls.push_back({w.fd, POLLIN, 0});
    polls.push_back({signals_.fd(), POLLIN, 0});
    if (poll(polls.data(), polls.size(), wait) < 0 && errno != EINTR) return;
    if (polls.back().revents != 0) {
      signals_.Drain();
      if (!stopping_) {
        summary_.interruptedBy = g_stopSignal;
        Stop();
      }
    }
    for (size_t k = workers_.size(); k-- > 0;) {
      if (polls[k].revents != 0 && !Read(workers_[k])) Reap(k);
    }
    EnforceLimits();
    progress_.Flush();
    if (stopping_ && Clock::now() - stopSince_ > std::chrono::seconds(5)) {
      for (const Worker& w : workers_) Signal(w.pid, SIGKILL);
    }
    // While inputs are left to hand out, the lines are let gather before
    // the next look: woken for each one, the parent took a processor from
    // the workers every 50 microseconds or so for small decks, and every
    // line's write had to wake it. A pipe holds about ninety lines, and a
    // worker does not wait for its line to be read.
    if (!stopping_ && shared_.next.load(std::memory_order_relaxed) < shared_.order.size()) {
      const timespec pause{0, kGather.count()};
      nanosleep(&pause, nullptr);
    }
  }

  // False once the worker's pipe is closed. The messages are taken where
  // they were read, without a copy of each.
  bool Read(Worker& w) {
    char buffer[65536];
    const ssize_t n = read(w.fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    std::string_view data(buffer, static_cast<size_t>(n));
    const bool joined = !w.pending.empty();
    if (joined) {
      w.pending.append(data);
      data = w.pending;
    }
    size_t start = 0;
    for (size_t end; (end = data.find('\n', start)) != std::string_view::npos; start = end + 1)
      Message(w, data.substr(start, end - start));
    if (joined) {
      w.pending.erase(0, start);
    } else {
      w.pending.assign(data.substr(start));
    }
    return true;
  }

  void Message(Worker& w, std::string_view line) {
    if (line.size() < 3) return;
    const size_t space = line.find(' ', 2);
    size_t index = Slot::kNone;
    std::from_chars(line.data() + 2, line.data() + line.size(), index);
    if (index >= shared_.inputs.size()) return;
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (line[0] == 'I') {
      w.identity = rest;
      w.identityOf = index;
      return;
    }
    // "K i MS" and "D i MS STATUS N REASON LINE": the input is answered.
    const size_t gap = rest.find(' ');
    double ms = 0;
    std::from_chars(rest.data(), rest.data() + std::min(gap, rest.size()), ms);
    rest = gap == std::string_view::npos ? "" : rest.substr(gap + 1);
    w.answered = index;
    if (line[0] == 'K') {
      ++summary_.kept;
      progress_.Finished(shared_.inputs[index], "kept", "", ms);
      return;
    }
    if (line[0] != 'D') return;
    // "STATUS N REASON LINE": REASON, N bytes, the failure's reason in JSON.
    const size_t statusEnd = rest.find(' ');
    const size_t sizeEnd =
        statusEnd == std::string_view::npos ? statusEnd : rest.find(' ', statusEnd + 1);
    size_t size = 0;
    const bool readable =
        sizeEnd != std::string_view::npos &&
        std::from_chars(rest.data() + statusEnd + 1, rest.data() + sizeEnd, size).ec ==
            std::errc() &&
        size < rest.size() - sizeEnd - 1 && rest[sizeEnd + 1 + size] == ' ';
    if (!readable) {
      Finished f;
      f.status = "error";
      f.category = "crashed";
      f.error = "the worker's answer was unreadable";
      Emit(shared_.inputs[index], IdentityOf(w, index), f, w.StartedWall(), ms);
      return;
    }
    std::string reason;
    const std::string_view quoted = rest.substr(sizeEnd + 1, size);
    if (quoted.size() >= 2 && quoted.find('\\') == std::string_view::npos) {
      reason = quoted.substr(1, quoted.size() - 2);  // nothing escaped in it
    } else if (!quoted.empty()) {
      const Json j = Json::parse(quoted, nullptr, false);
      if (j.is_string()) reason = j.get<std::string>();
    }
    Written(shared_.inputs[index], rest.substr(0, statusEnd), rest.substr(sizeEnd + 2 + size),
            reason, ms);
  }

  static double Elapsed(const Worker& w) {
    return std::chrono::duration<double, std::milli>(Clock::now() - w.Started()).count();
  }

  void EnforceLimits() {
    const RunOptions& o = shared_.options;
    const auto now = Clock::now();
    const bool lookAtMemory = o.maxMemoryBytes && now - lastMemoryLook_ >= kMemoryEvery;
    if (lookAtMemory) lastMemoryLook_ = now;
    for (Worker& w : workers_) {
      if (w.ended != Worker::Ended::No) continue;
      const std::optional<size_t> current = w.Current();
      if (!current) continue;
      if (lookAtMemory && ResidentBytes(w.pid) > o.maxMemoryBytes) {
        w.ended = Worker::Ended::Memory;
      } else if (o.timeoutSeconds > 0 &&
                 now - w.Started() >= std::chrono::duration<double>(o.timeoutSeconds)) {
        w.ended = Worker::Ended::Timeout;
      } else {
        continue;
      }
      w.endedOn = *current;
      Signal(w.pid, SIGKILL);
    }
  }

  // The worker is gone: finished, ended by a limit, or killed by the file
  // it was on.
  void Reap(size_t k) {
    Worker w = std::move(workers_[k]);
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(k));
    close(w.fd);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Every line it sent has been read: what its slot says it is on is
    // the input it ended on.
    if (const std::optional<size_t> current = w.Current()) {
      const Input& input = shared_.inputs[*current];
      shared_.tree.RemoveStaging(fs::path(input.outputDirectory()),
                                 StagingName(static_cast<long>(w.pid), *current));
      // Ended by a limit on an input it finished just before: the one it
      // had started since is one it crashed on, as far as anyone can say.
      if (w.endedOn != *current) w.ended = Worker::Ended::No;
      Finished f;
      if (w.ended == Worker::Ended::Timeout) {
        f.status = f.category = "timeout";
        f.error = "ended after " + Seconds(shared_.options.timeoutSeconds);
      } else if (w.ended == Worker::Ended::Memory) {
        f.status = f.category = "out-of-memory";
        f.error = "ended at its memory limit of " +
                  std::to_string(shared_.options.maxMemoryBytes >> 20) + " MB";
      } else {
        f.status = "error";
        f.category = "crashed";
        f.error = WIFSIGNALED(status) ? "the conversion crashed (signal " +
                                            std::to_string(WTERMSIG(status)) + ")"
                                      : "the conversion ended without a result (exit status " +
                                            std::to_string(WEXITSTATUS(status)) + ")";
      }
      // An input cut off by the stop gets no line: a run that goes on from
      // the report converts it then.
      if (!stopping_ || w.ended != Worker::Ended::No)
        Emit(input, IdentityOf(w, *current), f, w.StartedWall(), Elapsed(w));
    }
    if (!stopping_ && shared_.next.load() < shared_.order.size()) Spawn();
  }

  // What the worker had said of the file `index` (read once it is gone, or
  // has answered for the file).
  static Json IdentityOf(const Worker& w, size_t index) {
    std::string text;
    if (w.identityOf == index) {
      text = w.identity;
    } else if (w.slot->index.load(std::memory_order_acquire) == index) {
      const uint32_t size = w.slot->identitySize.load(std::memory_order_acquire);
      if (size <= sizeof w.slot->identity) text.assign(w.slot->identity, size);
    }
    Json identity = Json::parse(text, nullptr, false);
    return identity.is_object() ? identity : Json::object();
  }

  // A line the parent makes: a file whose worker ended without one, or one
  // that no worker took.
  void Emit(const Input& input, const Json& identity, const Finished& f,
            std::chrono::system_clock::time_point started, double ms) {
    Written(input, f.status, ReportLine(input, identity, f, started, ms, shared_.options),
            f.status == "ok" ? "" : f.error, ms);
  }

  // Writes a file's line to the report. The line is read again only when
  // it cannot be written, for the outputs it lists, which are removed: no
  // output stays that its report line does not list.
  void Written(const Input& input, std::string_view status, std::string_view line,
               std::string_view reason, double ms) {
    const auto parsed = [&] { return Json::parse(line, nullptr, false); };
    if (summary_.reportError.empty()) {
      std::string error;
      if (report_.WriteLine(line, error)) {
        if (status == "ok") {
          ++summary_.converted;
        } else if (status == "truncated") {
          ++summary_.truncated;
        } else {
          ++summary_.failed;
        }
        progress_.Finished(input, status, reason, ms);
        return;
      }
      summary_.reportError = error;
      Stop();
    }
    const Json j = parsed();
    if (!j.is_object() || !j["outputs"].is_array()) return;
    for (const Json& output : j["outputs"]) {
      if (output.is_string()) shared_.tree.RemoveFile(output.get<std::string>());
    }
  }

  // A worker and what it started: a picture's decoding runs other programs
  // (Ghostscript for EPS, which a hostile file can keep in an endless loop
  // until the picture's own limit), and those ran on after the worker was
  // killed at its limit. Its descendants are found through /proc and signalled before it.
  // The workers stay in the command's process group, so that the terminal's
  // job control (Ctrl-Z, Ctrl-C) still reaches them as before.
  static void Signal(pid_t worker, int signal) {
    std::vector<pid_t> found{worker};
    char text[4096];
    for (size_t i = 0; i < found.size() && found.size() < 4096; ++i) {
      const std::string tasks = "/proc/" + std::to_string(found[i]) + "/task";
      DIR* dir = opendir(tasks.c_str());
      if (dir == nullptr) continue;
      while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd =
            open((tasks + "/" + entry->d_name + "/children").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, text, sizeof text);
        close(fd);
        for (const char *at = text, *end = text + std::max<ssize_t>(n, 0); at < end;) {
          pid_t child = 0;
          const auto [next, error] = std::from_chars(at, end, child);
          if (error == std::errc{} && child > 0) found.push_back(child);
          at = next == at ? at + 1 : next;
        }
      }
      closedir(dir);
    }
    for (size_t i = found.size(); i-- > 0;) kill(found[i], signal);
  }

  void Stop() {
    stopping_ = true;
    stopSince_ = Clock::now();
    shared_.next.store(shared_.order.size());
    for (const Worker& w : workers_) Signal(w.pid, SIGTERM);
  }

  const Shared& shared_;
  std::span<Slot> slots_;
  ReportFile& report_;
  Progress& progress_;
  Summary& summary_;
  StopSignals signals_;
  std::vector<Worker> workers_;
  std::vector<pollfd> polls_;  // kept from one wake-up to the next
  bool stopping_ = false;
  Clock::time_point stopSince_;
  Clock::time_point lastMemoryLook_{};
  int spawnError_ = 0;
};

}  // namespace

void TieToParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before the line above sent nothing.
  if (getppid() != parent) _exit(kWorkerParentGone);
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

fs::path SafeRelative(const fs::path& name) {
  return SafeRelativeText(name.relative_path().native());
}

Input::Input(std::string_view path, std::string_view outputBase, std::string_view skipped) {
  const std::array<std::string_view, 3> parts = {path, outputBase, skipped};
  Sizes sizes{};
  size_t total = sizeof sizes;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].size() > UINT32_MAX - total) throw std::length_error("path too long");
    sizes[k] = static_cast<uint32_t>(parts[k].size());
    total += parts[k].size();
  }
  block_ = std::make_unique_for_overwrite<char[]>(total);
  char* at = block_.get();
  std::memcpy(at, sizes.data(), sizeof sizes);
  at += sizeof sizes;
  for (const std::string_view part : parts) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
}

size_t Input::BlockSize() const {
  if (!block_) return 0;
  Sizes sizes;
  std::memcpy(sizes.data(), block_.get(), sizeof sizes);
  return sizeof sizes + sizes[0] + sizes[1] + sizes[2];
}

Input& Input::operator=(const Input& other) {
  if (this == &other) return *this;
  const size_t size = other.BlockSize();
  block_.reset();
  if (size == 0) return *this;
  block_ = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(block_.get(), other.block_.get(), size);
  return *this;
}

std::string_view Input::outputDirectory() const {
  std::string_view base = outputBaseText();
  const size_t slash = base.rfind('/');
  if (slash == std::string_view::npos) return {};
  base = base.substr(0, slash);
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  return base;
}

void Input::setOutputBase(std::string_view base) {
  *this = Input(pathText(), base, skipped());
}

std::vector<Input> CollectInputs(const std::vector<std::string>& arguments) {
  std::vector<Input> inputs;
  for (const std::string& argument : arguments) {
    struct stat st {};
    const int result = stat(argument.c_str(), &st);
    const fs::file_type type = TypeOf(result, st);
    if (type == fs::file_type::directory) {
      // One that cannot be opened holds nothing to take.
      const int fd = open(argument.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) Walk(inputs, argument).Directory(fd);
      continue;
    }
    // Named after what follows its last separator, as the path's filename.
    const std::string_view name = std::string_view(argument).substr(argument.rfind('/') + 1);
    std::string reason;
    if (type != fs::file_type::regular) {
      struct stat lst {};
      const bool link = lstat(argument.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
      reason = SkipReason(type, link);
    }
    inputs.emplace_back(argument, BaseOf(name), reason);
  }
  MakeDistinct(inputs);
  return inputs;
}

std::string ConvertHere(const Input& input, const Converter& convert, const OutputTree& tree,
                        const RunOptions& options) {
  const EarlierIndex earlier = EarlierLines(options.earlier);
  const std::vector<Input> inputs = {input};
  const std::vector<size_t> order = {0};
  std::atomic<size_t> next{1};
  const Shared shared{inputs, convert, tree, options, earlier, order, next};
  return ConvertOne(shared, 0, Teller{});
}

Summary Run(const std::vector<Input>& inputs, const Converter& convert, const OutputTree& tree,
            ReportFile& report, const RunOptions& options) {
  const auto start = Clock::now();
  Summary summary;
  Progress progress(options, inputs.size());
  const EarlierIndex earlier = EarlierLines(options.earlier);
  const size_t work = static_cast<size_t>(std::count_if(
      inputs.begin(), inputs.end(), [](const Input& i) { return i.skipped().empty(); }));
  const auto jobs =
      static_cast<unsigned>(std::clamp<size_t>(options.jobs, 1, std::max<size_t>(work, 1)));
  // The counter the workers take inputs from, then a slot for each.
  const size_t bytes = sizeof(Slot) * (jobs + 1);
  void* memory =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("no memory to share with the workers");
  auto* next = new (memory) std::atomic<size_t>(0);
  auto* slots = reinterpret_cast<Slot*>(static_cast<char*>(memory) + sizeof(Slot));
  std::uninitialized_default_construct_n(slots, jobs);
  {
    const std::vector<size_t> order = HandOutOrder(inputs);
    const Shared shared{inputs, convert, tree, options, earlier, order, *next};
    Parent parent(shared, std::span<Slot>(slots, jobs), report, progress, summary);
    parent.Run(jobs);
  }
  std::destroy_n(slots, jobs);
  next->~atomic();
  munmap(memory, bytes);
  summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return summary;
}

}  // namespace dfhost::batch
