/*
 * Turns a command line into an exit status and gives the commands their shared input, output and
 * filter loading. Run parses the arguments, and failures in the code below surface there as
 * CommandError, which carries a status, a subject and a reason. Input goes through OpenDocument,
 * which gets the bytes from a file or standard input and settles the format id, either given or
 * detected. The functions at the end map detection and open results to exit statuses and messages.
 */
#include "cli_common.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "host/drive/drive.h"

namespace dfcli {

namespace {

// Control characters in a file name would break the one-line message.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would compare as
    // negative and turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

void PrintError(const std::string& subject, const std::string& reason) {
  std::cerr << "deckfilter: ";
  if (!subject.empty()) std::cerr << Printable(subject) << ": ";
  std::cerr << Printable(reason) << '\n';
}

}  // namespace

int Run(CLI::App& app, int argc, char** argv) {
  try {
    // CLI11 runs the chosen subcommand's callbacks inside parse, so errors from a command's own
    // work arrive at these handlers too. The help and version exceptions derive from ParseError
    // and must be caught before it, or --help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << '\n';
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    // CLI11 messages can span lines; the first line says what is wrong.
    std::string message = error.what();
    message = message.substr(0, message.find('\n'));
    PrintError("", message + " (see deckfilter --help)");
    return kUsage;
  } catch (const CommandError& error) {
    // Pushes out what the command has already printed, so that it comes before the message when
    // both streams share a terminal.
    std::cout.flush();
    PrintError(error.subject(), error.what());
    return error.status();
  } catch (const std::exception& error) {
    PrintError("", error.what());
    return kUnreadable;
  }
  return kSuccess;
}

std::optional<uint16_t> ParseFormatId(const std::string& text) {
  int base = 10;
  std::string_view digits = text;
  // A bare "0x" is too short for the prefix rule, so it is read as decimal and fails at the x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops quietly at the first character that is no digit, hence the check of end:
  // "1548x" is refused, while "1548" and "0x60C" give the same id. The range check must precede
  // the cast, which would cut 0x10602 down to the valid 0x602.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      value > 0xFFFF) {
    return std::nullopt;
  }
  const auto id = static_cast<uint16_t>(value);
  if (std::find(std::begin(kFormatIds), std::end(kFormatIds), id) == std::end(kFormatIds))
    return std::nullopt;
  return id;
}

CLI::Validator FormatIdValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // To CLI11 an empty string means the value is accepted; other text is the error message.
        return ParseFormatId(text) ? std::string()
                                   : "not one of the format ids 0x602, 0x604, 0x60C, 0x60D, "
                                     "0x61A, 0x61B, 0x61E, 0x61F: " +
                                         text;
      },
      "ID");
}

std::string DisplayName(const std::string& path) {
  return path == kStandardStream ? "standard input" : path;
}

std::shared_ptr<const dfhost::ByteSource> OpenBytes(const std::string& path) {
  if (path != kStandardStream) {
    try {
      return std::make_shared<dfhost::PlainFileSource>(path);
    } catch (const dfhost::FileError& error) {
      throw CommandError(kUnreadable, path, error.what());
    }
  }
#ifdef _WIN32
  // Text mode would translate line endings and stop at a Ctrl-Z byte, damaging binary input.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  // The last, short read sets the fail state yet still delivers bytes, which gcount reveals. 70000
  // bytes arrive as 65536 and then 4464; the next read yields none and ends the loop.
  while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
    if (bytes.size() + static_cast<size_t>(std::cin.gcount()) > dfhost::kMaxFileSize)
      throw CommandError(kUnreadable, DisplayName(path), "too large: over 4 GiB");
    bytes.insert(bytes.end(), chunk, chunk + std::cin.gcount());
  }
  // End of input also leaves the stream failed, so only bad() tells a real read error from a
  // normal end.
  if (std::cin.bad()) throw CommandError(kUnreadable, DisplayName(path), "cannot be read");
  return std::make_shared<dfhost::MemorySource>(std::move(bytes));
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  if (path == kStandardStream) {
#ifdef _WIN32
    // Text still buffered has to leave before the mode changes.
    std::cout.flush();
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw CommandError(kUnreadable, "standard output", "cannot write");
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One check after close covers a failed open, a failed write and data that could not be flushed,
  // such as on a full disk.
  if (!out) throw CommandError(kUnreadable, path, "cannot write the file");
}

Document OpenDocument(const std::string& path, std::optional<uint16_t> formatId) {
  Document document;
  document.path = DisplayName(path);
  document.bytes = OpenBytes(path);
  // A given id skips detection, so detection stays empty and a wrong file is not noticed here.
  if (formatId) {
    document.formatId = *formatId;
    return document;
  }
  try {
    document.detection = dfhost::DetectFormat(document.bytes);
  } catch (const dfhost::DetectError& error) {
    throw CommandError(StatusForDetectFailure(error.failure()), document.path, error.what());
  }
  document.formatId = document.detection->formatId;
  return document;
}

int StatusForDetectFailure(dfhost::DetectFailure failure) {
  return failure == dfhost::DetectFailure::NoStream ? kNoStream : kNotPresentation;
}

std::unique_ptr<dfhost::FilterLibrary> LoadFilter(const std::string& option) {
  const auto path = dfhost::FilterLibraryPath(option);
  try {
    return std::make_unique<dfhost::FilterLibrary>(path);
  } catch (const dfhost::LibraryError& error) {
    throw CommandError(kUnreadable, path.string(), error.what());
  }
}

void AddLibraryOption(CLI::App& command, std::string& library) {
  // CLI11 keeps a reference to the string and fills it during parsing, so it must outlive the
  // parse.
  command.add_option("--library", library,
                     "The filter library to load (default: $DECKFILTER_LIBRARY, else the "
                     "installed libdeckfilter.so.0)");
}

CommandError OpenRefused(const Document& document, int16_t result) {
  // With a format given, detection has not said what the file is.
  if (result == DF_OPEN_NO_PP40) {
    // A second look only improves the reason; the status is kNoStream either way.
    const dfhost::Identification id = dfhost::Identify(document.bytes);
    if (id.kind == dfhost::FileKind::NewerPresentation)
      return CommandError(kNoStream, document.path, id.reason);
  }
  return CommandError(StatusForOpenResult(result), document.path, ReasonForOpenResult(result));
}

int StatusForOpenResult(int16_t result) {
  return result == DF_OPEN_NO_PP40 ? kNoStream : kNotPresentation;
}

std::string ReasonForOpenResult(int16_t result) {
  return dfhost::OpenRefusal(result);
}

}  // namespace dfcli
