/*
 * Turns the command line into a command and, for a run, a filled RunOptions, and answers the
 * commands that need no run. CommandOfArguments looks for help or version in the first argument
 * only; otherwise RunArguments walks the arguments once from left to right and leaves the checks
 * between two options to the end. A refusal travels as text in `refusal`, which must be empty on
 * entry because the walk takes any text in it as a failure. AnswerCommand then prints the answer
 * or the refusal and gives the exit status.
 */
#include "run/arguments.h"

#include <cstdio>
#include <string>

#include "services/blocks/blocks.h"

namespace talmero {
namespace {

// The usage and version end their lines with LF alone: they are this
// system's text on its terminal, not the report's console output.
constexpr std::string_view kUsage =
    "Usage: talmero [-q] [-o FILE]... [-o - --format FORM] [--history DIR]\n"
    "               [--compare FILE]\n"
    "       talmero -h | --help | --version\n"
    "\n"
    "Run it in the directory of a hub. It reads TALMERO.cfg there, scans the\n"
    "log files that its LOG lines name, and prints the transfer report to\n"
    "the console and to TALMERO.txt in the same directory, which each run\n"
    "writes anew. It asks nothing.\n"
    "\n"
    "A LOG name is looked up as written first, then by the short-name\n"
    "rules (8.3, any case). A name with * or ? in its last part stands for\n"
    "every matching file of its directory, oldest first.\n"
    "\n"
    "  -o, --output FILE  also write the run's figures, exact, to FILE in\n"
    "                     the form its extension names: .json, .csv, .html\n"
    "                     or .htm; repeatable; FILE is replaced only once\n"
    "                     the export is complete\n"
    "  -o -               write one export to standard output instead of\n"
    "                     the console, in the form --format names\n"
    "  --format FORM      json, csv or html, for -o -\n"
    "  --history DIR      keep the run's JSON export in DIR as YYYY-MM.json\n"
    "                     (the month of its final date), and compare each\n"
    "                     export with the newest month kept before it:\n"
    "                     each node's change, the new and gone nodes, and\n"
    "                     the months kept; DIR is made when missing\n"
    "  --compare FILE     compare with the JSON export FILE instead\n"
    "  -q, --quiet        no console output; a log not found or not read,\n"
    "                     and the failure, as one line each on standard\n"
    "                     error\n"
    "  -h, --help         show this usage and exit\n"
    "  --version          show the program's name and version, and the form\n"
    "                     of the pass over a log's blocks it takes, and exit\n"
    "\n"
    "TALMERO_FORM=avx512vbmi|avx512|avx2|sse2|neon|scalar in the environment\n"
    "forces that form of the pass, if the processor has what it needs; each\n"
    "gives the same report.\n"
    "\n"
    "Exit status: 0 for a complete report, 1 when the run ended with\n"
    "\"Program Terminated On Error\", 2 for an argument it does not take\n"
    "(or a TALMERO_FORM it cannot take), 3 when a log was not found or not\n"
    "read to its end, 4 when the report is complete but an export (or the\n"
    "month kept with --history) could not be written.\n"
    "\n"
    "The configuration, the file names, the report and the exports:\n"
    "man talmero\n";

// TALMERO_VERSION is joined to its neighbours as adjacent literals, so it must be defined as a
// string literal.
constexpr std::string_view kVersion = "talmero " TALMERO_VERSION "\n";

// The version's second line: "block pass: avx2", and "(TALMERO_FORM)" after
// a form that the environment forces.
std::string FormLine() {
  // CommandOfArguments returns kVersion only after it has checked this same choice, so a form that
  // was refused does not get here by that way.
  const MapFormChoice& choice = ChosenMapForm();
  std::string line = "block pass: " + std::string(MapFormName(choice.form));
  if (choice.request == FormRequest::kForced) {
    line += std::string(" (") + kFormVariable + ")";
  }
  return line + "\n";
}

void Put(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Folds ASCII letters only and so does not depend on the locale: 'J' -> 'j', while digits and
// bytes above 127 stay as they are.
char LowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `ending` must be given in lower case: "Run.JSON" ends with ".json",
// but nothing would match ".JSON".
bool EndsWithInAnyCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  text.remove_prefix(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (LowerCase(text[i]) != ending[i]) return false;
  }
  return true;
}

// The form that a file's extension names; false when it names none.
bool FormOfPath(std::string_view path, ExportForm& form) {
  if (EndsWithInAnyCase(path, ".json")) {
    form = ExportForm::kJson;
  } else if (EndsWithInAnyCase(path, ".csv")) {
    form = ExportForm::kCsv;
  } else if (EndsWithInAnyCase(path, ".html") ||
             EndsWithInAnyCase(path, ".htm")) {
    form = ExportForm::kHtml;
  } else {
    return false;
  }
  return true;
}

// Unlike an extension, the name must match exactly: "json" is taken, "JSON" is not. `form` keeps
// its value when the name is unknown.
bool FormOfName(std::string_view name, ExportForm& form) {
  if (name == "json") {
    form = ExportForm::kJson;
  } else if (name == "csv") {
    form = ExportForm::kCsv;
  } else if (name == "html") {
    form = ExportForm::kHtml;
  } else {
    return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// --history DIR or --compare FILE (`argument`, also with "=value"), each
// given once and with a value; `refusal` says why otherwise.
void TakeHistoryOption(std::string_view argument, std::string_view value,
                       RunOptions& options, std::string& refusal) {
  // "--history" has nine characters, so the cut also recognises "--history=DIR". Anything else
  // counts as --compare, which holds because TakesHistoryOption passes on only these two options.
  const bool history = argument.substr(0, 9) == "--history";
  std::string& place = history ? options.history : options.compare;
  const char* name = history ? "--history" : "--compare";
  // An empty value has to be refused before the next test, because an empty `place` is what marks
  // the option as not given yet.
  if (value.empty()) {
    refusal = std::string("option '") + name + "' needs a value";
  } else if (!place.empty()) {
    refusal = std::string("option '") + name + "' is given twice";
  } else {
    place = std::string(value);
  }
}

// Walks the arguments of a run; each step takes an option and its value.
class RunArguments {
 public:
  RunArguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Reads every option into `options`; false with `refusal` set at the
  // first one refused.
  bool Read(RunOptions& options, std::string& refusal) {
    // These outlive the loop because --format may stand before or after '-o -'; whether the two
    // fit together is known only once every argument is read.
    bool standardOutput = false;
    bool formatGiven = false;
    ExportForm format = ExportForm::kJson;
    for (at_ = 1; at_ < argc_; ++at_) {
      const std::string_view argument = argv_[at_];
      std::string_view value;
      if (argument == "-q" || argument == "--quiet") {
        options.quiet = true;
      } else if (TakesValue(argument, "-o", "--output", value, refusal)) {
        // TakesValue also returns true when the option is there but its value is missing, so
        // `refusal` has to be looked at before `value` is used.
        if (!refusal.empty()) return false;
        if (value == "-") {
          if (standardOutput) {
            refusal = "only one export can go to standard output ('-o -')";
            return false;
          }
          standardOutput = true;
          // An empty path stands for standard output, here and in Silent(). The form is a
          // placeholder until the loop after the walk puts in the one from --format.
          options.exports.push_back({std::string(), ExportForm::kJson});
          continue;
        }
        ExportTarget target{std::string(value), ExportForm::kJson};
        if (value.empty() || !FormOfPath(value, target.form)) {
          refusal = "the export file " + Quoted(value) +
                    " does not end in .json, .csv, .html or .htm";
          return false;
        }
        // Paths are compared as written. The entry for standard output cannot match, since an
        // empty value was refused above.
        for (const ExportTarget& earlier : options.exports) {
          if (earlier.path == target.path) {
            refusal = "the export file " + Quoted(value) + " is named twice";
            return false;
          }
        }
        options.exports.push_back(std::move(target));
      } else if (TakesHistoryOption(argument, options, refusal)) {
        if (!refusal.empty()) return false;
      } else if (TakesValue(argument, "", "--format", value, refusal)) {
        if (!refusal.empty()) return false;
        if (!FormOfName(value, format)) {
          refusal = "unknown format " + Quoted(value) + " (json, csv or html)";
          return false;
        }
        // A repeated --format is accepted and the last one counts.
        formatGiven = true;
      } else {
        refusal = "unexpected argument " + Quoted(argument);
        return false;
      }
    }
    if (standardOutput && !formatGiven) {
      refusal = "'-o -' needs --format json, csv or html";
      return false;
    }
    if (formatGiven && !standardOutput) {
      refusal = "--format is for '-o -' only";
      return false;
    }
    // Only the standard output entry has an empty path; the files keep the form of their
    // extension.
    for (ExportTarget& target : options.exports) {
      if (target.path.empty()) target.form = format;
    }
    return true;
  }

 private:
  // Whether `argument` is --history or --compare; taken into `options`,
  // or refused with `refusal` set.
  bool TakesHistoryOption(std::string_view argument, RunOptions& options,
                          std::string& refusal) {
    std::string_view value;
    // A failed first call leaves `value` and the position untouched, so the second can test the
    // same argument afresh.
    if (!TakesValue(argument, "", "--history", value, refusal) &&
        !TakesValue(argument, "", "--compare", value, refusal)) {
      return false;
    }
    // When the value is missing, `refusal` already says so and is kept.
    if (refusal.empty()) TakeHistoryOption(argument, value, options, refusal);
    return true;
  }

  // Whether `argument` is the option `shortName` or `longName` (also as
  // `longName=value`); its value is the next argument then, and a missing
  // one sets `refusal`.
  bool TakesValue(std::string_view argument, std::string_view shortName,
                  std::string_view longName, std::string_view& value,
                  std::string& refusal) {
    // The size test comes first so that the index of '=' is within the argument. "--format=csv"
    // gives "csv", and "--history=" gives an empty value, which the callers refuse.
    if (argument.size() > longName.size() &&
        argument.substr(0, longName.size()) == longName &&
        argument[longName.size()] == '=') {
      value = argument.substr(longName.size() + 1);
      return true;
    }
    // An empty `shortName` means there is no short form; without that test an empty argument would
    // equal it and pass for the option.
    if (argument != longName && (shortName.empty() || argument != shortName)) {
      return false;
    }
    if (at_ + 1 >= argc_) {
      refusal = "option " + Quoted(argument) + " needs a value";
      return true;
    }
    // Moves the walk onto the value, and the loop's own step then passes it: for "-o a.json -q",
    // at_ goes from 1 to 2 here and to 3 in the loop. The value is taken even if it begins with a
    // dash.
    value = argv_[++at_];
    return true;
  }

  int argc_;
  const char* const* argv_;
  // Index of the argument being read, shared by Read and TakesValue; it starts at 1 because
  // argv[0] is the program's name.
  int at_ = 1;
};

}  // namespace

// An export to standard output silences the console as -q does, since it is written in the
// console's place.
bool RunOptions::Silent() const {
  if (quiet) return true;
  for (const ExportTarget& target : exports) {
    if (target.path.empty()) return true;
  }
  return false;
}

Command CommandOfArguments(int argc, const char* const* argv,
                           RunOptions& options, std::string& refusal) {
  // Without arguments `first` is empty and the command stays kRun.
  const std::string_view first = argc > 1 ? argv[1] : "";
  Command command = Command::kRun;
  if (first == "-h" || first == "--help") command = Command::kHelp;
  if (first == "--version") command = Command::kVersion;
  if (command != Command::kRun) {
    // "--help --version": one answer only, so the second is refused.
    if (argc > 2) {
      refusal = "unexpected argument " + Quoted(argv[2]);
      return Command::kRefused;
    }
    // Help returns ahead of the form check, so the usage can be read even when TALMERO_FORM is
    // refused.
    if (command == Command::kHelp) return command;
  }
  // The options are read into a local and moved out only at the end, so the caller's `options`
  // stay unchanged on any refusal.
  RunOptions read;
  if (command == Command::kRun &&
      !RunArguments(argc, argv).Read(read, refusal)) {
    return Command::kRefused;
  }
  // The version names the form a run would take, so both refuse a form
  // that the processor cannot take.
  const MapFormChoice& form = ChosenMapForm();
  if (form.request == FormRequest::kUnknown ||
      form.request == FormRequest::kNotTaken) {
    refusal = form.refusal;
    return Command::kFormRefused;
  }
  if (command == Command::kRun) options = std::move(read);
  return command;
}

// Both refusals give 2, the status the usage names for them; only a refused argument gets the
// pointer to --help. kRun prints nothing and gives 0.
int AnswerCommand(Command command, std::string_view refusal) {
  switch (command) {
    case Command::kHelp:
      Put(stdout, kUsage);
      return 0;
    case Command::kVersion:
      Put(stdout, std::string(kVersion) + FormLine());
      return 0;
    case Command::kRefused:
      Put(stderr,
          "talmero: " + std::string(refusal) + "; see 'talmero --help'\n");
      return 2;
    case Command::kFormRefused:
      Put(stderr, "talmero: " + std::string(refusal) + "\n");
      return 2;
    case Command::kRun:
      break;
  }
  return 0;
}

}  // namespace talmero
