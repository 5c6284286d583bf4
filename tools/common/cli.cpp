/*
 * Reads a command line against a table of options that the caller builds by chained calls, and
 * prints the help from the same table. Seconds, Integer and Text are all Value with a ready-made
 * reader that stores into the caller's variable once the text is accepted. Parse goes through the
 * arguments once and returns nothing when the program should carry on, 0 after help or version,
 * and 2 after a refusal printed to stderr. The table keeps references to the caller's variables,
 * so they must live until Parse is done.
 */
#include "tools/common/cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/core/immortal.h"

namespace kvtools {
namespace {

// The writable name, for Parse; other callers get it const through ProgramName. It reads "korvane"
// until Parse has seen a usable argv[0].
std::string& TheProgramName() {
  static kvplatform::Immortal<std::string> name("korvane");
  return name.get();
}

std::optional<double> ReadNumber(std::string_view text) {
  // from_chars takes a leading minus but no plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, which refuses "5x". The finite check is needed because
  // from_chars also reads "inf" and "nan".
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Only `s` is folded to lower case, so `suffix` must be given in lower case.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A path without a slash is returned whole; "/usr/bin/tool" gives "tool".
std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName().c_str(),
               text.c_str(), ProgramName().c_str());
}

}  // namespace

const std::string& ProgramName() { return TheProgramName(); }

std::string_view Version() { return KV_VERSION; }

std::optional<double> ReadSeconds(std::string_view text) {
  const std::optional<double> v = ReadNumber(text);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

std::optional<std::int64_t> ReadInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets `error` and is refused instead of wrapping. Both limits
  // are themselves allowed.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < min ||
      value > max)
    return std::nullopt;
  return value;
}

// Gives a linear factor from decibels or a percentage; a bare number is a percentage, so "50" and
// "50%" both give 0.5. "-6 dB" loses its last two characters and then its space, and 10^(-6/20)
// gives about 0.5.
std::optional<double> ReadVolume(std::string_view text) {
  text = Trim(text);
  if (EndsWithNoCase(text, "db")) {
    const std::optional<double> db = ReadNumber(Trim(text.substr(0, text.size() - 2)));
    // 40 dB is a factor of 100. There is no lower limit, as negative decibels just make it
    // quieter; a negative percentage is refused below.
    if (!db || *db > 40) return std::nullopt;
    return std::pow(10.0, *db / 20.0);
  }
  if (!text.empty() && text.back() == '%') text = Trim(text.substr(0, text.size() - 1));
  const std::optional<double> percent = ReadNumber(text);
  if (!percent || *percent < 0) return std::nullopt;
  return *percent / 100.0;
}

CommandLine::CommandLine(std::string operands, std::string about, std::string epilog)
    : operands_(std::move(operands)), about_(std::move(about)), epilog_(std::move(epilog)) {}

CommandLine& CommandLine::Flag(std::string shortName, std::string longName, std::string help,
                               bool& target) {
  // The non-null last field is what marks an entry as a flag for Parse; its reader stays empty and
  // is not called.
  entries_.push_back(
      {std::move(shortName), std::move(longName), {}, std::move(help), {}, {}, &target});
  return *this;
}

// `read` returns false to refuse a value. `expected` ends the message "'x' is not ...", so it has
// to be worded as a noun phrase.
CommandLine& CommandLine::Value(std::string shortName, std::string longName, std::string meta,
                                std::string help, std::string expected,
                                std::function<bool(std::string_view)> read) {
  entries_.push_back({std::move(shortName), std::move(longName), std::move(meta), std::move(help),
                      std::move(expected), std::move(read), nullptr});
  return *this;
}

CommandLine& CommandLine::Seconds(std::string shortName, std::string longName, std::string help,
                                  double& target) {
  return Value(std::move(shortName), std::move(longName), "SEC", std::move(help),
               "a number of seconds", [&target](std::string_view text) {
                 const std::optional<double> v = ReadSeconds(text);
                 // A refused value leaves the target, and so the caller's default, untouched. When
                 // an option is repeated, the last value wins.
                 if (v) target = *v;
                 return v.has_value();
               });
}

CommandLine& CommandLine::Integer(std::string shortName, std::string longName, std::string meta,
                                  std::string help, std::int64_t min, std::int64_t max,
                                  std::int64_t& target) {
  std::string expected =
      "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return Value(std::move(shortName), std::move(longName), std::move(meta), std::move(help),
               std::move(expected), [&target, min, max](std::string_view text) {
                 const std::optional<std::int64_t> v = ReadInteger(text, min, max);
                 if (v) target = *v;
                 return v.has_value();
               });
}

CommandLine& CommandLine::Text(std::string shortName, std::string longName, std::string meta,
                               std::string help, std::string& target) {
  return Value(std::move(shortName), std::move(longName), std::move(meta), std::move(help),
               "a name", [&target](std::string_view text) {
                 // Accepts anything, including the empty text that "--name=" gives.
                 target = text;
                 return true;
               });
}

// Names are stored and compared with their dashes. The empty checks keep an entry that lacks a
// short or long name from matching an empty one, and the first match wins.
const CommandLine::Entry* CommandLine::Find(std::string_view name) const {
  for (const Entry& e : entries_)
    if ((!e.shortName.empty() && e.shortName == name) ||
        (!e.longName.empty() && e.longName == name))
      return &e;
  return nullptr;
}

std::optional<int> CommandLine::Parse(int argc, char** argv, std::vector<std::string>& operands,
                                      std::size_t minOperands, std::size_t maxOperands) {
  if (argc > 0 && argv[0] && *argv[0]) TheProgramName() = BaseName(argv[0]);
  operands.clear();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is an operand. Anything else that starts with a dash, a negative number too, is
    // taken for an option unless "--" came before it.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Acts at once: options further on are not checked, while those before it have already been
    // stored. It comes ahead of Find, so an entry registered under the same name would not be
    // reached.
    if (arg == "-h" || arg == "--help") {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s (Korvane) %.*s\n", ProgramName().c_str(), static_cast<int>(Version().size()),
                  Version().data());
      return 0;
    }
    std::string_view name = arg;
    std::optional<std::string_view> attached;  // --name=value
    // Only long options can carry a value after '='; a short one such as "-o=5" is looked up
    // whole. The split is at the first '=', so the value may contain more of them.
    if (arg.starts_with("--")) {
      if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
      }
    }
    const Entry* e = Find(name);
    if (!e) {
      PrintError("unknown option '" + std::string(name) + "'");
      return 2;
    }
    if (e->flag) {
      if (attached) {
        PrintError("option '" + std::string(name) + "' takes no value");
        return 2;
      }
      *e->flag = true;
      continue;
    }
    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, so a value such as "-6dB" may start
      // with a dash.
      value = argv[++i];
    } else {
      PrintError("option '" + std::string(name) + "' needs a value (" + e->meta + ")");
      return 2;
    }
    if (!e->read(value)) {
      PrintError(std::string(name) + ": '" + std::string(value) + "' is not " + e->expected);
      return 2;
    }
  }
  if (operands.size() > maxOperands) {
    // Names the first operand too many: with a maximum of 1, "a b c" reports 'b'.
    PrintError("unexpected operand '" + operands[maxOperands] + "'");
    return 2;
  }
  if (operands.size() < minOperands) {
    PrintError(operands_.empty() ? "missing operand" : "missing " + operands_);
    return 2;
  }
  return std::nullopt;
}

// For faults the caller finds after Parse; it prints and returns the same way, so the result can
// serve as the exit code.
int CommandLine::Refuse(const std::string& text) {
  PrintError(text);
  return 2;
}

std::string CommandLine::Usage() const {
  std::string text = "usage: " + ProgramName() + " [options]";
  if (!operands_.empty()) text += " " + operands_;
  text += "\n";
  if (!about_.empty()) text += about_ + "\n";
  text += "\nOptions:\n";
  auto line = [&text](const std::string& shortName, const std::string& longName,
                      const std::string& meta, const std::string& help) {
    std::string left = "  ";
    // Four spaces stand in for a missing short name, as wide as "-h, ", so that long names line
    // up.
    left += shortName.empty() ? "    " : shortName + (longName.empty() ? "  " : ", ");
    left += longName;
    if (!meta.empty()) left += " " + meta;
    // Help texts start at column 26: "  -h, --help" is 12 characters and gets 14 spaces. A left
    // part that is already that long gets two spaces instead, so the texts never touch.
    if (left.size() < 26) left.resize(26, ' ');
    else left += "  ";
    text += left + help + "\n";
  };
  for (const Entry& e : entries_) line(e.shortName, e.longName, e.meta, e.help);
  line("-h", "--help", "", "show this help and exit");
  line("", "--version", "", "show the version and exit");
  if (!epilog_.empty()) text += "\n" + epilog_ + "\n";
  return text;
}

}  // namespace kvtools
