/*
 * Lists the ways to run a whole document and adapts the runs of bench_hosts to one signature. The
 * raw pass takes the data source, as it reads bytes without knowing about compound files, while
 * the other adapters here pass the whole file and the format id. The order of the list is the
 * order of registration and of the table's rows.
 */
#include "document_cases.h"

#ifdef DF_BENCH_RENDER
#include "render_cases.h"
#endif
#ifdef DF_BENCH_INTERFACE
#include "text_cases.h"
#endif

namespace dfbench {

namespace {

using Source = std::shared_ptr<const dfhost::ByteSource>;

RunResult Raw(const Source&, const Source& data, uint16_t) {
  return RawPass(data);
}
RunResult Traverse(const Source& file, const Source&, uint16_t formatId) {
  return NullTraversal(file, formatId);
}
RunResult Trace(const Source& file, const Source&, uint16_t formatId) {
  return TraceToNull(file, formatId);
}
RunResult Text(const Source& file, const Source&, uint16_t formatId) {
  return CollectText(file, formatId);
}

}  // namespace

const std::vector<DocumentCase>& DocumentCases() {
  // Static, so the pointers from FindCase and the references held by registered benchmarks stay
  // valid. Entries without a fourth value keep `heavy` false.
  static const std::vector<DocumentCase> cases = {
      {"raw", "(a) raw pass", Raw},
      {"traverse", "(b) traversal, null routines", Traverse},
      {"trace", "(c) trace to /dev/null", Trace},
      {"text", "(d) text, collecting host", Text},
#ifdef DF_BENCH_RENDER
      {"modeltext", "(d) text, slide model", ModelText},
#endif
#ifdef DF_BENCH_INTERFACE
      {"doctext", "(d) text, interface (deckfilter text)", InterfaceText},
      {"docjson", "(d) text --json, interface", InterfaceJson},
#endif
#ifdef DF_BENCH_RENDER
      {"svg", "(e) SVG, every 10th slide", RenderSvg, true},
      {"pdf", "(e) PDF, all slides", RenderPdf, true},
      {"png", "(e) PNG, every 10th slide, 96 dpi", RenderPng, true},
#endif
  };
  return cases;
}

const DocumentCase* FindCase(const std::string& name) {
  for (const auto& c : DocumentCases())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace dfbench
