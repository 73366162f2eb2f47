#ifndef TALMERO_RUN_ARGUMENTS_H_
#define TALMERO_RUN_ARGUMENTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace talmero {

/// What the command line asks for.
enum class Command {
  kRun,          // the run in the current directory, with its options
  kHelp,         // -h or --help
  kVersion,      // --version
  kRefused,      // anything else
  kFormRefused,  // a form of the block pass (TALMERO_FORM) not to be had
};

/// The form of an export.
enum class ExportForm { kJson, kCsv, kHtml };

/// One export the run writes after the page.
struct ExportTarget {
  std::string path;  // the host path as given; empty for standard output
  ExportForm form = ExportForm::kJson;
};

/// The options of a run.
struct RunOptions {
  std::vector<ExportTarget> exports;  // in the order given
  bool quiet = false;                 // -q: no console stream
  std::string history;  // --history DIR: the folder of kept months
  std::string compare;  // --compare FILE: the export to compare with
  /// Whether the console stream is left out: with -q, or with an export
  /// to standard output, which then has standard output to itself. The
  /// messages of the run go to standard error instead.
  bool Silent() const;
};

/// The command of the arguments after the program's name. -h, --help and
/// --version stand alone: an argument after them is refused. A run takes
/// -o FILE, --output FILE or --output=FILE (repeatable, the form from the
/// extension: .json, .csv, .html or .htm in any case), -o - with --format
/// json|csv|html (one at most), -q or --quiet, --history DIR and
/// --compare FILE (each once; also as --history=DIR), in any order. A run
/// and --version take the form of the block pass that TALMERO_FORM names,
/// and give kFormRefused for one the processor cannot take. On kRefused and
/// kFormRefused, `refusal` says why, to be shown after "talmero: ".
Command CommandOfArguments(int argc, const char* const* argv,
                           RunOptions& options, std::string& refusal);

/// Answers -h, --help, --version (the program's name and version, and the
/// form of the block pass), a refused argument or a refused form on
/// standard output or standard error, touching nothing else: no file, no
/// screen. Returns the exit status: 0, or 2 for a refusal.
int AnswerCommand(Command command, std::string_view refusal);

}  // namespace talmero

#endif  // TALMERO_RUN_ARGUMENTS_H_
