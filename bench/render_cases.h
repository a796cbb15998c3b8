// Whole-document runs through the host's slide model (built only when the
// model and the renderer are).
#pragma once

#include <cstdint>
#include <memory>

#include "bench_hosts.h"
#include "host/io/host_file.h"

namespace dfbench {

using SourcePtr = std::shared_ptr<const dfhost::ByteSource>;

// The document into the slide model, then its text as `deckfilter text` prints it.
RunResult ModelText(const SourcePtr& file, const SourcePtr& data, uint16_t formatId);
// The model, then every tenth slide as an SVG document in memory.
RunResult RenderSvg(const SourcePtr& file, const SourcePtr& data, uint16_t formatId);
// The model, then all slides as one PDF (written to /dev/null).
RunResult RenderPdf(const SourcePtr& file, const SourcePtr& data, uint16_t formatId);
// The model, then every tenth slide as PNG at 96 dpi, as `render --to png`
// writes them (one worker's share: drawn and compressed on one thread).
RunResult RenderPng(const SourcePtr& file, const SourcePtr& data, uint16_t formatId);

}  // namespace dfbench
