// The deckfilter command: one subcommand per file (cmd_*.cpp), each added
// here by its registration function.
#include "cli_common.h"
#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Reads presentations of the old block-structured format (data 0x0BADDEED)."};
  app.name("deckfilter");
  app.require_subcommand(1);
  AddTraceCommand(app);
  AddBatchCommand(app);
  AddRenderCommand(app);
  AddTextCommand(app);
  AddInfoCommand(app);
  AddPicturesCommand(app);
  return dfcli::Run(app, argc, argv);
}
