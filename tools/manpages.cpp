// Writes the manual pages and the bash completion of the deckfilter command
// from the same CLI11 application the program runs, so that they say what
// --help says:
//   deckfilter-manpages OUTDIR
// writes OUTDIR/man1/deckfilter.1, OUTDIR/man1/deckfilter-COMMAND.1 for
// every command, and OUTDIR/bash-completion/deckfilter.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "deckfilter/document.h"

namespace {

namespace fs = std::filesystem;

// Text as roff shows it: backslashes and hyphens escaped, no line taken for
// a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A plain hyphen may be typeset as a typographic one, which cannot be searched for or pasted
    // as an option; the escaped form stays a minus sign.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A dot or an apostrophe at the start of a line marks a roff request. The zero-width escape put
  // before it makes the line ordinary text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "-o, --output TEXT REQUIRED", as --help shows the option.
std::string OptionHeading(const CLI::Option& option) {
  std::string heading;
  if (option.get_positional()) {
    heading = "\\fI" + Roff(option.get_name(true)) + "\\fR";
  } else {
    // CLI11 gives the names without their dashes, so these are added here already escaped. Short
    // names come first, then long ones, with a comma before each name but the first.
    for (const std::string& name : option.get_snames()) {
      heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-") + Roff(name) + "\\fR";
    }
    for (const std::string& name : option.get_lnames()) {
      heading +=
          (heading.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(name) + "\\fR";
    }
  }
  // A maximum of 0 items marks a flag, which takes no value, so no type is shown for it.
  if (option.get_items_expected_max() != 0 && !option.get_type_name().empty())
    heading += " \\fI" + Roff(option.get_type_name()) + "\\fR";
  if (option.get_required()) heading += " REQUIRED";
  return heading;
}

void Options(std::ostream& out, const CLI::App& command) {
  out << ".SH OPTIONS\n";
  // Called twice, so that the positional words come before the options in whatever order they were
  // registered.
  auto list = [&](bool positional) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->get_positional() != positional) continue;
      out << ".TP\n"
          << OptionHeading(*option) << '\n'
          << Roff(option->get_description()) << '\n';
    }
  };
  list(true);
  list(false);
}

// Ends both kinds of page. The names in seeAlso must be escaped by the caller, as they are written
// here as they stand.
void Common(std::ostream& out, const std::vector<std::string>& seeAlso) {
  out << ".SH EXIT STATUS\n";
  for (const dfcli::ExitStatus& status : dfcli::ExitStatuses())
    out << ".TP\n.B " << status.value << '\n' << Roff(status.meaning) << '\n';
  out << ".SH ENVIRONMENT\n";
  for (const dfcli::EnvironmentVariable& variable : dfcli::EnvironmentVariables())
    out << ".TP\n.B " << variable.name << '\n' << Roff(variable.meaning) << '\n';
  out << ".SH SEE ALSO\n";
  // BR sets its words in bold and roman by turns and joins them without a space, so the name and
  // its section come out as one word, with a comma after all but the last.
  for (size_t i = 0; i < seeAlso.size(); ++i)
    out << ".BR " << seeAlso[i] << " (1)" << (i + 1 < seeAlso.size() ? "," : "") << '\n';
}

std::string Header(const std::string& page) {
  // Escaping comes before the capitals, which do no harm to an escaped hyphen: deckfilter-text
  // becomes DECKFILTER\-TEXT. The empty field is the date.
  return ".TH " + Upper(Roff(page)) + " 1 \"\" \"deckfilter " + deckfilter_version() +
         "\" \"User Commands\"\n";
}

// The page of one subcommand. app is needed for the list of its siblings, and command must belong
// to that same app, because it is left out of the list by its address.
std::string CommandPage(const CLI::App& app, const CLI::App& command) {
  std::ostringstream out;
  const std::string name = command.get_name();
  out << Header("deckfilter-" + name) << ".SH NAME\ndeckfilter\\-" << Roff(name) << " \\- "
      << Roff(command.get_description()) << "\n.SH SYNOPSIS\n.B deckfilter " << Roff(name)
      << "\n[\\fIOPTIONS\\fR]";
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      out << " \\fI" << Roff(option->get_name(true)) << "\\fR"
          << (option->get_items_expected_max() > 1 ? "..." : "");
    }
  }
  out << "\n.SH DESCRIPTION\n" << Roff(command.get_description()) << ".\n";
  Options(out, command);
  std::vector<std::string> seeAlso = {"deckfilter"};
  // The empty filter matters: with it CLI11 returns all registered subcommands, while the call
  // without an argument returns those found in a parsed command line, and here nothing is parsed.
  for (const CLI::App* other : app.get_subcommands({})) {
    if (other != &command) seeAlso.push_back("deckfilter\\-" + Roff(other->get_name()));
  }
  Common(out, seeAlso);
  return out.str();
}

// Walks the subcommands once, giving each an entry under COMMANDS and a reference for SEE ALSO,
// then adds the options of the program itself.
std::string MainPage(const CLI::App& app) {
  std::ostringstream out;
  out << Header("deckfilter") << ".SH NAME\ndeckfilter \\- " << Roff(app.get_description())
      << "\n.SH SYNOPSIS\n.B deckfilter\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n"
      << ".B deckfilter\n\\fB\\-\\-version\\fR | \\fB\\-\\-help\\fR\n"
      << ".SH DESCRIPTION\n"
      << Roff(app.get_description()) << "\n.SH COMMANDS\n";
  std::vector<std::string> seeAlso;
  for (const CLI::App* command : app.get_subcommands({})) {
    out << ".TP\n.B " << Roff(command->get_name()) << '\n'
        << Roff(command->get_description()) << "; see \\fBdeckfilter\\-"
        << Roff(command->get_name()) << "\\fR(1).\n";
    seeAlso.push_back("deckfilter\\-" + Roff(command->get_name()));
  }
  Options(out, app);
  Common(out, seeAlso);
  return out.str();
}

// The choices of an option whose values are listed ("TEXT:{svg,png}").
std::vector<std::string> Choices(const CLI::Option& option) {
  // In TEXT:{svg,png} the braces are at 5 and 13, so the 7 characters from 6 on are split at the
  // comma into svg and png. A type without braces gives an empty list, which Completion takes to
  // mean free input.
  const std::string type = option.get_type_name();
  const size_t open = type.find('{');
  const size_t close = type.find('}', open);
  std::vector<std::string> choices;
  if (open == std::string::npos || close == std::string::npos) return choices;
  std::stringstream list(type.substr(open + 1, close - open - 1));
  for (std::string choice; std::getline(list, choice, ',');) choices.push_back(choice);
  return choices;
}

// The separator decides the use: a space gives words for compgen, as in -o --output, and a bar
// gives a case pattern, as in -o|--output.
std::string Names(const CLI::Option& option, const char* separator) {
  std::string names;
  for (const std::string& s : option.get_snames())
    names += (names.empty() ? "" : separator) + ("-" + s);
  for (const std::string& l : option.get_lnames())
    names += (names.empty() ? "" : separator) + ("--" + l);
  return names;
}

// Builds the script in three steps. It looks for the first word that does not begin with a dash
// and takes it as the command; without one it offers the commands. Then the command's arm looks at
// the word before the cursor, and if that is an option with a value, completes the value and
// returns. Otherwise it falls through to the end, which offers options after a dash and file names
// elsewhere.
std::string Completion(const CLI::App& app) {
  std::ostringstream out;
  std::string commands;
  // Each name is followed by a space, so --help can be appended to the list directly.
  for (const CLI::App* command : app.get_subcommands({})) commands += command->get_name() + " ";
  out << "# bash completion of deckfilter, written from its help by deckfilter-manpages.\n"
      << "_deckfilter() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local command= options= i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in -*) ;; *) command=${COMP_WORDS[i]}; break ;; esac\n"
      << "  done\n"
      << "  if [[ -z $command ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"" << commands << "--help --version\" -- \"$cur\"))\n"
      << "    return\n  fi\n"
      << "  case $command in\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    std::string all;
    out << "  " << command->get_name() << ")\n    case $prev in\n";
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional()) continue;
      // Collected before the test for flags, so that a flag is still offered as a word although it
      // gets no arm of its own.
      all += Names(*option, " ") + " ";
      // After a flag the next word is not its value, so completion has to go on as usual.
      if (option->get_items_expected_max() == 0) continue;
      const std::vector<std::string> choices = Choices(*option);
      out << "    " << Names(*option, "|") << ")\n      ";
      // Listed choices win over the tests by name below, so an option called output with fixed
      // values would offer those values.
      if (!choices.empty()) {
        std::string words;
        for (const std::string& choice : choices) words += (words.empty() ? "" : " ") + choice;
        out << "COMPREPLY=($(compgen -W \"" << words << "\" -- \"$cur\"))";
      } else if (option->check_lname("output")) {
        out << "COMPREPLY=($(compgen -d -- \"$cur\"))";
      } else if (option->check_lname("library") || option->check_lname("report")) {
        out << "COMPREPLY=($(compgen -f -- \"$cur\"))";
      } else {
        out << "COMPREPLY=()";  // a number or a list the user types
      }
      out << "\n      return ;;\n";
    }
    // Reached in the script only when no arm above returned; the list is used after the outer case
    // ends.
    out << "    esac\n    options=\"" << all << "\" ;;\n";
  }
  out << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "  else\n"
      << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _deckfilter deckfilter\n";
  return out.str();
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The directory is made first because ofstream does not create one. Closing before the test lets
  // a failed final flush show in the stream's state.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write the file");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: deckfilter-manpages OUTDIR\n";
    return 1;
  }
  try {
    CLI::App app;
    // The application is only built and read for its descriptions. No command line is parsed, so
    // no subcommand's callback runs.
    dfcli::AddCommands(app);
    const fs::path dir(argv[1]);
    Write(dir / "man1" / "deckfilter.1", MainPage(app));
    // The file name uses the plain command name, while the references inside the pages use the
    // escaped one.
    for (const CLI::App* command : app.get_subcommands({}))
      Write(dir / "man1" / ("deckfilter-" + command->get_name() + ".1"),
            CommandPage(app, *command));
    Write(dir / "bash-completion" / "deckfilter", Completion(app));
  } catch (const std::exception& error) {
    // The first failure ends the run with status 1; pages written before it stay in OUTDIR.
    std::cerr << "deckfilter-manpages: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
