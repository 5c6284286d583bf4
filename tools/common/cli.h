// The command line of every program in tools/: one table of options, from which the parser and
// the usage text are both made, so adding an option is one line. Every program gets -h/--help
// (usage on stdout, exit 0) and --version (exit 0); an unknown option, a missing value or a value
// that does not parse names itself on stderr and the program exits 2. Messages begin with the
// program's name (argv[0] without its folder).
//
// Threads: used on the main thread at start-up, before anything else of the program runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvtools {

// The running program's name, as the user typed it without its folder ("kvmidiplay"); set by
// CommandLine::Parse, used by every message.
const std::string& ProgramName();
// The project's version.
std::string_view Version();

// Value readers. Each returns the value, or nothing when `text` is not one; the option's error
// then says what was expected ("'abc' is not a number of seconds").
// A finite number of seconds, 0 or more ("2.5").
std::optional<double> ReadSeconds(std::string_view text);
// A whole number within [min, max].
std::optional<std::int64_t> ReadInteger(std::string_view text, std::int64_t min, std::int64_t max);
// A volume as people write it: a percentage of full level ("80", "80%") or a change in decibels
// ("-6dB", "+3 dB", "0db"). The result is the amplitude factor (1 is unchanged; 0 is silence).
std::optional<double> ReadVolume(std::string_view text);

class CommandLine {
 public:
  // `operands` names what follows the options in the usage line ("FILE.mid..."); `about` is the
  // usage's first paragraph, `epilog` its last (environment, keys), either may be empty.
  CommandLine(std::string operands, std::string about, std::string epilog = {});

  // A switch without a value.
  CommandLine& Flag(std::string shortName, std::string longName, std::string help, bool& target);
  // An option with a value: `read` stores it and returns true, or returns false when the text is
  // no such value; the error then reads "<name>: '<text>' is not <expected>".
  CommandLine& Value(std::string shortName, std::string longName, std::string meta,
                     std::string help, std::string expected,
                     std::function<bool(std::string_view)> read);
  // The common kinds, as one line each.
  CommandLine& Seconds(std::string shortName, std::string longName, std::string help,
                       double& target);
  CommandLine& Integer(std::string shortName, std::string longName, std::string meta,
                       std::string help, std::int64_t min, std::int64_t max, std::int64_t& target);
  CommandLine& Text(std::string shortName, std::string longName, std::string meta, std::string help,
                    std::string& target);

  // Reads argv. Returns nothing when the program should run, with the operands in `operands`;
  // otherwise the exit status (0 after --help or --version, 2 after an error, which has been
  // printed). From `minOperands` to `maxOperands` operands are taken.
  std::optional<int> Parse(int argc, char** argv, std::vector<std::string>& operands,
                           std::size_t minOperands = 1, std::size_t maxOperands = SIZE_MAX);

  // Prints "<program>: <text>" and the hint to --help, and returns 2: for a command line that
  // parses but asks for something that cannot be done.
  static int Refuse(const std::string& text);

  // The usage text, as --help prints it.
  std::string Usage() const;

 private:
  struct Entry {
    std::string shortName, longName, meta, help, expected;
    std::function<bool(std::string_view)> read;  // null for a flag
    bool* flag = nullptr;
  };
  const Entry* Find(std::string_view name) const;

  std::string operands_, about_, epilog_;
  std::vector<Entry> entries_;
};

}  // namespace kvtools
