// deckfilter thumbnail FILE -o OUT.png: the picture of the first slide that
// the application kept among the document's properties, drawn as PNG.
#include <deckfilter/document.hpp>
#include <filesystem>

#include "cli_common.h"
#include "commands.h"
#include "host/api/draw_module.h"
#include "host/io/metadata.h"
#include "host/pictures/thumbnail.h"

namespace {

// Filled in by CLI11 while it parses and read once by RunThumbnail; the callback keeps it alive
// between the two.
struct ThumbnailArgs {
  std::string file;
  std::string output;
  // 0 means that --size was not given: the option's own check starts at 1, so a user cannot pass
  // it.
  int size = 0;
};

void RunThumbnail(const ThumbnailArgs& args) {
  const std::string name = dfcli::DisplayName(args.file);
  const auto bytes = dfcli::OpenBytes(args.file);
  const dfhost::Identification id = dfhost::Identify(bytes);
  if (!id.readable)
    throw dfcli::CommandError(dfcli::StatusForDetectFailure(id.failure), name, id.reason);
  std::error_code error;
  // The overload with an error code returns false when OUT does not exist yet, so a new file
  // passes and only an existing file that is the presentation itself, also under another path or
  // link, is refused.
  if (args.output != dfcli::kStandardStream && args.file != dfcli::kStandardStream &&
      std::filesystem::equivalent(args.file, args.output, error)) {
    throw dfcli::CommandError(dfcli::kUsage, args.output,
                              "is the presentation; not overwritten");
  }
  const dfhost::Metadata metadata = dfhost::ReadMetadata(bytes);
  if (!metadata.thumbnail) {
    throw dfcli::CommandError(dfcli::kNoThumbnail, name,
                              id.detection.compound
                                  ? "no stored thumbnail"
                                  : "no stored thumbnail (only compound files keep one)");
  }
  // Drawn by the drawing module, which only this command and the drawing
  // ones load.
  const char* problem = nullptr;
  // A null table means the module could not be had, and problem then carries the reason for the
  // message.
  const dfapi_draw_table* drawing = dfapi::DrawModule(problem);
  if (drawing == nullptr) throw dfcli::CommandError(dfcli::kUnreadable, name, problem);
  std::string png;
  deckfilter_error failure;
  // The PNG is gathered whole in memory, and WriteOutput is reached only after the drawing
  // succeeded, so a failed drawing does not touch an existing OUT.
  if (drawing->thumbnailPng(&*metadata.thumbnail, args.size,
                            deckfilter::detail::deckfilter_cxx_append, &png,
                            &failure) != DECKFILTER_OK) {
    // A stored picture that is damaged ends with the same status as a file that has none; other
    // drawing failures count as unreadable.
    throw dfcli::CommandError(
        failure.kind == DECKFILTER_ERROR_DAMAGED ? dfcli::kNoThumbnail : dfcli::kUnreadable,
        name, failure.message);
  }
  dfcli::WriteOutput(args.output, png);
}

}  // namespace

void AddThumbnailCommand(CLI::App& app) {
  // Shared with the callback, because the options write into these fields and the callback reads
  // them after this function has returned.
  auto args = std::make_shared<ThumbnailArgs>();
  CLI::App* command = app.add_subcommand("thumbnail",
                                         "Write the thumbnail stored in FILE's properties as "
                                         "PNG; exit status 6 when there is none");
  command->add_option("FILE", args->file, "The presentation (- for standard input)")
      ->required();
  command
      ->add_option("-o,--output", args->output, "The PNG file to write (- for standard output)")
      ->required();
  command
      ->add_option("--size", args->size,
                   "Pixels of the longer side (default: a bitmap's own size, 256 for a "
                   "metafile)")
      ->check(CLI::Range(1, dfhost::pictures::kMaxThumbnailSize));
  command->callback([args] { RunThumbnail(*args); });
}
