// What every deckfilter subcommand shares: exit statuses, one-line error
// reporting, opening a document (with format detection) and loading the
// filter.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "deckfilter/document.h"
#include "host/drive/filter_library.h"
#include "host/io/detect.h"
#include "host/io/host_file.h"

namespace dfcli {

// The statuses of the document interface, and the command's own beyond them.
enum Status : int {
  kSuccess = DECKFILTER_OK,
  kUsage = DECKFILTER_USAGE,
  kNotPresentation = DECKFILTER_NOT_PRESENTATION,  // the filter answered -2, or not one at all
  kNoStream = DECKFILTER_NO_STREAM,     // a compound file without a readable "PP40" stream (-5)
  kUnreadable = DECKFILTER_UNREADABLE,  // the file, the filter library or the output failed
  kSomeFailed = 5,                      // batch: at least one input was not converted
  kNoThumbnail = 6,                     // thumbnail: the document keeps none that can be drawn
  kCutShort = 7,      // the document passes the slide model's limits: the output ends there
  kReportFailed = 8,  // batch: a report line could not be written; the run stopped
};

// A failure that ends the command: printed as `deckfilter: SUBJECT: REASON`
// on one line, and the process exits with `status`.
class CommandError : public std::runtime_error {
 public:
  CommandError(int status, std::string subject, const std::string& reason)
      : std::runtime_error(reason), status_(status), subject_(std::move(subject)) {}
  int status() const { return status_; }
  const std::string& subject() const { return subject_; }

 private:
  int status_;
  std::string subject_;
};

// Parses the CLI, runs the chosen subcommand's callback and turns every
// failure into its line on stderr and its exit status.
int Run(CLI::App& app, int argc, char** argv);

// The format ids the filter reads.
inline constexpr uint16_t kFormatIds[DF_FORMAT_COUNT] = {DF_FORMAT_IDS};

// "0x602" (hex) or "1538" (decimal); nullopt when not one of kFormatIds.
std::optional<uint16_t> ParseFormatId(const std::string& text);
// For CLI11: rejects what ParseFormatId does not accept.
CLI::Validator FormatIdValidator();

// The file name that stands for standard input (or output).
inline constexpr const char* kStandardStream = "-";
// `path` as messages name it ("standard input" for "-").
std::string DisplayName(const std::string& path);

// The bytes of the file, or of standard input for "-"; throws CommandError
// (status 4) when they cannot be read.
std::shared_ptr<const dfhost::ByteSource> OpenBytes(const std::string& path);

// Writes `bytes` to the file `path`, or to standard output for "-";
// throws CommandError (status 4) when they cannot be written.
void WriteOutput(const std::string& path, std::string_view bytes);

// A document ready for the filter: its bytes and the format id to open it
// with (given, or detected).
struct Document {
  std::string path;  // as messages name it
  std::shared_ptr<const dfhost::ByteSource> bytes;
  uint16_t formatId = 0;
  std::optional<dfhost::Detection> detection;  // empty when the id was given
};

// Throws CommandError (statuses 2, 3, 4) when the file cannot be opened or,
// without `formatId`, is not a presentation the filter reads.
Document OpenDocument(const std::string& path, std::optional<uint16_t> formatId);

// The filter library named by `option`, $DECKFILTER_LIBRARY or the default
// place; throws CommandError (status 4) when it cannot be loaded.
std::unique_ptr<dfhost::FilterLibrary> LoadFilter(const std::string& option);

// Adds --library to a subcommand that loads the filter.
void AddLibraryOption(CLI::App& command, std::string& library);

// The status of a file that detection does not take.
int StatusForDetectFailure(dfhost::DetectFailure failure);

// The error for a VwStreamOpen result other than 0: a compound file of the
// later binary format says so.
CommandError OpenRefused(const Document& document, int16_t result);

// The status and reason for a VwStreamOpen result other than 0.
int StatusForOpenResult(int16_t result);
std::string ReasonForOpenResult(int16_t result);

}  // namespace dfcli
