/*
 * Finds the writer of an output kind and runs it on a file sink; one kind list yields both
 * declarations and lookup.
 */
#include "writers.h"

#include <stdexcept>

namespace dfhost::render {

#define DF_DECLARE_WRITER(Kind) extern const OutputWriter k##Kind##Writer;
DF_OUTPUT_KINDS(DF_DECLARE_WRITER)
#undef DF_DECLARE_WRITER

const OutputWriter& WriterOf(const OutputKind& kind) {
// Kinds match by address, so a copy of a kind object reaches the throw.
#define DF_FIND_WRITER(Kind) \
  if (&kind == &k##Kind##Output) return k##Kind##Writer;
  DF_OUTPUT_KINDS(DF_FIND_WRITER)
#undef DF_FIND_WRITER
  throw std::logic_error(std::string("no writer for the output kind ") + kind.name);
}

void WriteOutputFile(const OutputKind& kind, const std::filesystem::path& path,
                     const OutputJob& job) {
  WriteToFile(path, [&](const ByteSink& sink) { WriterOf(kind).write(sink, job); });
}

}  // namespace dfhost::render
