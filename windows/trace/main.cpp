// deckfilter-trace FILE: `deckfilter trace` built for Windows. The command
// itself (its arguments, messages and exit statuses) is the Linux CLI's
// own source, as are the driver, the recorder and the format detection;
// only the file objects and the loader are Windows code.
#include <fcntl.h>
#include <io.h>

#include <vector>

#include "cli_common.h"
#include "commands.h"

int main(int argc, char** argv) {
  // A trace on standard output ends its lines in a bare newline, as on
  // Linux, so that it compares byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  CLI::App app{"Prints every call between the filter and the host while reading FILE."};
  app.name("deckfilter-trace");
  app.require_subcommand(1);
  AddTraceCommand(app);
  // The program is the trace command: its arguments are the subcommand's.
  std::vector<char*> args(argv, argv + argc);
  static char trace[] = "trace";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), trace);
  return dfcli::Run(app, static_cast<int>(args.size()), args.data());
}
