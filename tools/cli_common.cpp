#include "cli_common.h"

#include <charconv>
#include <iostream>

#include "host/drive/drive.h"

namespace dfcli {

namespace {

// Control characters in a file name would break the one-line message.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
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
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

CLI::Validator FormatIdValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return ParseFormatId(text) ? std::string()
                                   : "not a format id (0x602 style hex): " + text;
      },
      "ID");
}

Document OpenDocument(const std::string& path, std::optional<uint16_t> formatId) {
  Document document;
  document.path = path;
  try {
    document.bytes = std::make_shared<dfhost::PlainFileSource>(path);
  } catch (const dfhost::FileError& error) {
    throw CommandError(kUnreadable, path, error.what());
  }
  if (formatId) {
    document.formatId = *formatId;
    return document;
  }
  try {
    document.detection = dfhost::DetectFormat(document.bytes);
  } catch (const dfhost::DetectError& error) {
    const int status =
        error.failure() == dfhost::DetectFailure::NoStream ? kNoStream : kNotPresentation;
    throw CommandError(status, path, error.what());
  }
  document.formatId = document.detection->formatId;
  return document;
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
  command.add_option("--library", library,
                     "The filter library to load (default: $DECKFILTER_LIBRARY, else the "
                     "installed libdeckfilter.so.0)");
}

int StatusForOpenResult(int16_t result) {
  return result == DF_OPEN_NO_PP40 ? kNoStream : kNotPresentation;
}

std::string ReasonForOpenResult(int16_t result) {
  return dfhost::OpenRefusal(result);
}

}  // namespace dfcli
