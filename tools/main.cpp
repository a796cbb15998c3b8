// The deckfilter command: one subcommand per file (cmd_*.cpp), put together
// in app.cpp.
#include "app.h"
#include "cli_common.h"

int main(int argc, char** argv) {
  CLI::App app;
  dfcli::AddCommands(app, argc > 1 ? argv[1] : "");
  return dfcli::Run(app, argc, argv);
}
