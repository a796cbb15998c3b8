#include "convert.h"

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "digest.h"
#include "host/io/host_file.h"

namespace dfhost::batch {

namespace {

// The category of the report for an exit status of the single-file commands.
std::string CategoryOf(int status) {
  switch (status) {
    case DECKFILTER_NOT_PRESENTATION:
      return "not-presentation";
    case DECKFILTER_NO_STREAM:
      return "no-stream";
    case kCutShortStatus:
      return "truncated";
    default:
      return "unreadable";
  }
}

Outcome Failed(int status, const std::string& reason) {
  Outcome outcome;
  outcome.result = Result::Failed;
  outcome.category = CategoryOf(status);
  outcome.exitStatus = status;
  outcome.error = reason;
  return outcome;
}

}  // namespace

// A kind with a file name of its own would have every input overwrite the
// last one's.
std::vector<std::string> FileKinds() {
  std::vector<std::string> kinds = {"text", "json"};
  for (size_t i = 0; const deckfilter_output_kind* kind = deckfilter_output_kind_at(i); ++i) {
    if (kind->file_name == nullptr) kinds.emplace_back(kind->name);
  }
  return kinds;
}

namespace {

const deckfilter_output_kind* FindKind(const std::string& name) {
  for (size_t i = 0; const deckfilter_output_kind* kind = deckfilter_output_kind_at(i); ++i) {
    if (name == kind->name) return kind;
  }
  return nullptr;
}

std::string FileName(const deckfilter_output_kind& kind, const std::string& stem,
                     uint32_t slide, uint32_t count) {
  std::string name;
  deckfilter_error error;
  if (deckfilter_output_file_name(kind.name, stem.c_str(), slide, count,
                                  deckfilter::detail::deckfilter_cxx_append, &name,
                                  &error) != DECKFILTER_OK)
    throw deckfilter::Error(error);
  return name;
}

// Hands the interface's output to a staged file.
extern "C" int AppendToStaged(void* file, const void* data, size_t size) {
  return static_cast<StagedFile*>(file)->Append(data, size) ? 0 : 1;
}

extern "C" void KeepWarning(void* warnings, const char* line) {
  try {
    static_cast<std::vector<std::string>*>(warnings)->emplace_back(line);
  } catch (...) {
    // A warning lost to a lack of memory is not worth the file.
  }
}

// A file's identity on its way to the conversion, told by the open.
struct Telling {
  Conversion& conversion;
  Identity& identity;
  bool told = false;
  bool kept = false;           // the earlier run's result stands
  std::exception_ptr failure;  // what the conversion threw
};

// The open's routine, called once the bytes are identified and before the
// filter reads them, so that the line of a file whose reading takes the
// worker down still names it. Non-zero stops the open.
extern "C" int TellIdentified(void* context, const deckfilter_identity* id) {
  Telling& telling = *static_cast<Telling*>(context);
  telling.told = true;
  try {
    telling.identity.mimeType = id->mime_type;
    telling.identity.formatName = id->name;
    if (id->readable) telling.identity.formatId = static_cast<uint16_t>(id->format);
    telling.kept = !telling.conversion.Identified(telling.identity);
  } catch (...) {
    telling.failure = std::current_exception();
    return 1;
  }
  return telling.kept ? 1 : 0;
}

// Writes the staged file `name` as `produce` hands its pieces to the write
// routine it is given, so that no output is held whole.
void WriteStaged(
    StagedOutputs& outputs, const std::string& name,
    const std::function<int(deckfilter_write_fn, void*, deckfilter_error*)>& produce) {
  StagedFile file = outputs.Create(name);
  deckfilter_error error;
  const int status = produce(AppendToStaged, &file, &error);
  // A write that failed is the output's failure, said of the file.
  file.Close();
  if (error.kind == DECKFILTER_ERROR_OUTPUT)
    throw OutputError(file.shown().string() + ": " + error.message);
  if (status != DECKFILTER_OK) throw deckfilter::Error(error);
}

bool EveryInOrder(const std::vector<uint32_t>& chosen, uint32_t count) {
  bool every = chosen.size() == count;
  for (size_t i = 0; every && i < chosen.size(); ++i) every = chosen[i] == i + 1;
  return every;
}

// Draws the slides chosen into files of `kind`, each written in pieces as
// it is drawn (a PDF of thousands of pages is never held whole).
void Draw(const deckfilter::Document& deck, const Input& input, const FileOptions& args,
          const deckfilter_output_kind& kind, const std::vector<uint32_t>& numbers,
          StagedOutputs& outputs) {
  if (args.pngCompression >= 0) deck.SetPngCompression(args.pngCompression);
  const std::string stem = input.outputBase().filename().string();
  const uint32_t count = deck.SlideCount();
  const auto write = [&](const std::string& name, const uint32_t* slides, size_t n) {
    WriteStaged(outputs, name,
                [&](deckfilter_write_fn routine, void* file, deckfilter_error* error) {
                  return deckfilter_render_slides(deck.get(), slides, n, kind.name, args.dpi,
                                                  routine, file, error);
                });
  };
  if (kind.per_slide) {
    for (const uint32_t n : numbers) write(FileName(kind, stem, n, count), &n, 1);
  } else {
    write(FileName(kind, stem, 1, count), numbers.data(), numbers.size());
  }
}

// Files up to this size are read into memory once.
constexpr uint64_t kHeldFileBytes = uint64_t{4} << 20;

// Room for the bytes of the file being converted, kept on the thread from
// one file to the next (a worker converts one file after another) up to
// this size: a larger file's is given back once it is converted.
constexpr size_t kKeptRoom = size_t{1} << 20;

class FileRoom {
 public:
  // Not zero-filled (for_overwrite): the read overwrites every byte.
  explicit FileRoom(size_t size) {
    if (room_.size < size) {
      room_.bytes.reset();
      room_.size = 0;
      room_.bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
      room_.size = size;
    }
  }
  ~FileRoom() {
    if (room_.size > kKeptRoom) {
      room_.bytes.reset();
      room_.size = 0;
    }
  }
  FileRoom(const FileRoom&) = delete;
  FileRoom& operator=(const FileRoom&) = delete;
  uint8_t* data() const { return room_.bytes.get(); }

 private:
  struct Room {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  static Room& ThreadRoom() {
    thread_local Room room;
    return room;
  }
  Room& room_ = ThreadRoom();
};

}  // namespace

Outcome ConvertFile(const Input& input, Conversion& conversion, const FileOptions& args,
                    const std::filesystem::path& source) {
  Identity identity;
  std::shared_ptr<const PlainFileSource> bytes;
  try {
    bytes = std::make_shared<PlainFileSource>(source.empty() ? input.path() : source);
  } catch (const FileError& error) {
    conversion.Identified(identity);
    return Failed(DECKFILTER_UNREADABLE, error.what());
  }
  // The bytes hashed are the bytes converted: a small file is read once,
  // and a larger one through the one descriptor from here on (/proc/self/fd),
  // whatever is renamed over its name meanwhile. Held in memory, a small
  // deck costs no more system calls: read from a file, the interface asks
  // for it 2 KB at a time.
  identity.size = bytes->size();
  const bool inMemory = bytes->size() <= kHeldFileBytes;
  const size_t heldSize = inMemory ? static_cast<size_t>(bytes->size()) : 0;
  // The document reads the bytes hashed where they are: it ends before
  // the room is used again.
  const FileRoom held(heldSize);
  if (inMemory) {
    if (bytes->ReadAt(0, held.data(), heldSize) != static_cast<int64_t>(heldSize)) {
      conversion.Identified(identity);
      return Failed(DECKFILTER_UNREADABLE, input.path().string() + ": cannot be read");
    }
    identity.sha256 = Sha256Hex(std::span<const uint8_t>(held.data(), heldSize));
  } else {
    identity.sha256 = Sha256Hex(*bytes);
  }
  const std::string same = "/proc/self/fd/" + std::to_string(bytes->fd());
  // The open identifies the bytes once, for the report and for itself: a
  // compound file's data stream is read once.
  Telling telling{conversion, identity, false, false, {}};
  Outcome outcome;
  try {
    const bool json = args.to == "json";
    const bool text = json || args.to == "text";
    deckfilter_open_options open = DECKFILTER_OPEN_OPTIONS_INIT;
    // The text and its JSON need none of the drawing: each worker then
    // builds and holds the least of every file.
    if (text) open.keep = json ? DECKFILTER_KEEP_TEXT_FRAMES : DECKFILTER_KEEP_TEXT;
    if (!args.library.empty()) open.filter_library = args.library.c_str();
    const std::string label = input.path().string();
    open.label = label.c_str();
    open.warning = KeepWarning;
    open.warning_context = &outcome.warnings;
    open.identified = TellIdentified;
    open.identified_context = &telling;
    const deckfilter::Document deck =
        inMemory ? deckfilter::Document::FromLentBytes(held.data(), heldSize, open)
                 : deckfilter::Document::Open(same, open);
    outcome.slides = deck.SlideCount();
    // Numbers past a document's end choose nothing of it: the documents are
    // of their own lengths.
    std::vector<uint32_t> numbers;
    if (args.choose) {
      numbers = args.choose(outcome.slides);
    } else {
      for (uint32_t n = 1; n <= outcome.slides; ++n) numbers.push_back(n);
    }
    if (numbers.empty()) {
      outcome.warnings.push_back("deckfilter: " + label +
                                 ": none of the slides asked for is in the document");
      return outcome;
    }
    const std::string stem = input.outputBase().filename().string();
    StagedOutputs& outputs = conversion.Outputs();
    if (json && !EveryInOrder(numbers, outcome.slides)) {
      // Slides picked out of the document's JSON: made whole.
      outputs.Write(stem + ".json", ChosenText(deck, numbers, true));
    } else if (text) {
      // As the document gives it, a slide at a time.
      WriteStaged(outputs, stem + (json ? ".json" : ".txt"),
                  [&](deckfilter_write_fn routine, void* file, deckfilter_error* failure) {
                    if (json)
                      return deckfilter_text_json(deck.get(), 0, routine, file, failure);
                    for (const uint32_t n : numbers) {
                      const int status = deckfilter_text(deck.get(), n, routine, file, failure);
                      if (status != DECKFILTER_OK) return status;
                    }
                    return static_cast<int>(DECKFILTER_OK);
                  });
    } else {
      Draw(deck, input, args, *FindKind(args.to), numbers, outputs);
    }
    if (deck.CutShort()) {
      outcome.result = Result::Truncated;
      outcome.category = CategoryOf(kCutShortStatus);
      outcome.exitStatus = kCutShortStatus;
      outcome.error = args.cutShortReason;
    }
  } catch (const deckfilter::Error& failure) {
    if (telling.failure) std::rethrow_exception(telling.failure);
    if (telling.kept) return {};
    // Bytes the open could not read at all were never identified.
    if (!telling.told && !conversion.Identified(identity)) return {};
    return Failed(failure.status(), failure.what());
  } catch (const OutputError& failure) {
    outcome = Failed(DECKFILTER_UNREADABLE, failure.what());
    outcome.category = "output";
  }
  return outcome;
}

std::string ChosenText(const deckfilter::Document& deck, const std::vector<uint32_t>& chosen,
                       bool json) {
  if (EveryInOrder(chosen, deck.SlideCount())) return json ? deck.Json() : deck.Text();
  if (json) {
    nlohmann::json whole = nlohmann::json::parse(deck.Json());
    nlohmann::json slides = nlohmann::json::array();
    for (const uint32_t n : chosen) slides.push_back(std::move(whole["slides"][n - 1]));
    whole["slides"] = std::move(slides);
    return whole.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  }
  std::string text;
  for (const uint32_t n : chosen) text += deck.Text(n);
  return text;
}

}  // namespace dfhost::batch
