/* Document properties from the summary information stream. */
#include "render/render.h"

void ReportSummaryInfo(HostFile *file, FilterProc *proc) {
  (void)file;
  (void)proc;
}
