/*
 * Splits argv into options and operands by a program's option table, and prints the help, the
 * version or a one-line complaint where the arguments call for it. parse_command_line hands each
 * argument that starts with a dash to take_long or take_short, which look the option up, append it
 * to the CommandLine and move the shared index past a value they consume. The first result other
 * than kRunProgram ends the parse. Values and operands are pointers into argv, not copies, so argv
 * must outlive the CommandLine.
 */
#include "core/command_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The two options every program answers, shown after the table's own.
const OptionSpec kHelpOption = {-1, "help", 'h', nullptr, "print this help"};
// Both entries only feed the help text; the parser answers the two options itself and never hands
// this id back.
const OptionSpec kVersionOption = {-1, "version", 0, nullptr, "print the version"};

void print_version(const ProgramSpec &program) { report("%s %s\n", program.name, DRAVIK_VERSION); }

void print_help(const ProgramSpec &program) {
  const std::string help = help_text(program);
  report_text(help.data(), static_cast<int>(help.size()));
}

// Compares the length as well as the characters, because `name` may run on into "=value" and a
// mere prefix must not match: "--sc" does not find "scale".
const OptionSpec *find_long(const ProgramSpec &program, const char *name, size_t length) {
  for (size_t i = 0; i < program.option_count; ++i) {
    const OptionSpec &o = program.options[i];
    if (std::strlen(o.name) == length && std::strncmp(o.name, name, length) == 0) return &o;
  }
  return nullptr;
}

// An option without a letter holds 0 and cannot match, since take_short stops at the closing '\0'
// before looking it up.
const OptionSpec *find_letter(const ProgramSpec &program, char letter) {
  for (size_t i = 0; i < program.option_count; ++i) {
    if (program.options[i].letter == letter) return &program.options[i];
  }
  return nullptr;
}

// The left column of an option's help line: "-s, --scale N" or "    --all".
std::string option_label(const OptionSpec &o, bool letters_shown) {
  std::string label;
  if (o.letter != 0) {
    label = std::string("-") + o.letter + ", ";
  } else if (letters_shown) {
    // Four spaces take the place of "-s, " so that the long names line up.
    label = "    ";
  }
  label += std::string("--") + o.name;
  if (o.value != nullptr) label += std::string(" ") + o.value;
  return label;
}

// The options a long argument ("--name" or "--name=value") names. Returns
// kRunProgram, kAnswered or kWrongUse; `i` moves past a value taken from the
// next argument.
int take_long(const ProgramSpec &program, int argc, char **argv, int &i, CommandLine &line) {
  const char *arg = argv[i];
  const char *name = arg + 2;
  const char *equals = std::strchr(name, '=');
  const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
  const OptionSpec *o = find_long(program, name, length);
  // The two built-in options need no table entry, so past the next check a null `o` means one of
  // them.
  const bool help = length == 4 && std::strncmp(name, "help", 4) == 0;
  const bool version = length == 7 && std::strncmp(name, "version", 7) == 0;
  if (o == nullptr && !help && !version) {
    // Quotes the dashes and the name without the value: "--foo=bar" is reported as "--foo".
    const std::string given(arg, static_cast<size_t>(name - arg) + length);
    report_wrong_use(program, "unknown option %s", escape_text(given).c_str());
    return kWrongUse;
  }
  if (o == nullptr || o->value == nullptr) {
    if (equals != nullptr) {
      report_wrong_use(program, "--%s takes no value", o != nullptr ? o->name : help ? "help" : "version");
      return kWrongUse;
    }
    if (help) print_help(program);
    if (version) print_version(program);
    if (o == nullptr) return kAnswered;
    line.options.push_back(GivenOption{o->id, nullptr});
    return kRunProgram;
  }
  const char *value = nullptr;
  if (equals != nullptr) {
    // An empty value counts as given: "--scale=" yields "", not a complaint.
    value = equals + 1;
  } else if (i + 1 < argc) {
    // Takes the next argument whatever it looks like, so "--scale --all" gives scale the value
    // "--all". Advancing `i` keeps the caller's loop from reading it again.
    value = argv[++i];
  } else {
    report_wrong_use(program, "--%s needs a value (%s)", o->name, o->value);
    return kWrongUse;
  }
  line.options.push_back(GivenOption{o->id, value});
  return kRunProgram;
}

// One argument of short options: "-a", "-ag", "-s3" or "-s 3".
int take_short(const ProgramSpec &program, int argc, char **argv, int &i, CommandLine &line) {
  const char *arg = argv[i];
  for (const char *at = arg + 1; *at != '\0'; ++at) {
    // Tested ahead of the table, so a table entry with the letter h is out of reach. In "-sh",
    // where s takes a value, the h is that value and no help is printed.
    if (*at == 'h') {
      print_help(program);
      return kAnswered;
    }
    const OptionSpec *o = find_letter(program, *at);
    if (o == nullptr) {
      const char letter[2] = {*at, '\0'};
      report_wrong_use(program, "unknown option -%s", escape_text(letter).c_str());
      return kWrongUse;
    }
    if (o->value == nullptr) {
      line.options.push_back(GivenOption{o->id, nullptr});
      continue;
    }
    const char *value = nullptr;
    // The rest of the argument is the value: with a flag a, "-as3" records a, then s with "3".
    if (at[1] != '\0') {
      value = at + 1;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      report_wrong_use(program, "-%c needs a value (%s)", o->letter, o->value);
      return kWrongUse;
    }
    line.options.push_back(GivenOption{o->id, value});
    return kRunProgram;
  }
  return kRunProgram;
}

}  // namespace

void report_wrong_use(const ProgramSpec &program, const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it runs on a copy and `args` stays fresh for
  // the pass that writes.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string what(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra 1 is for the terminator, which lands on the '\0' the string already keeps after its
  // last character.
  if (n > 0) std::vsnprintf(&what[0], what.size() + 1, format, args);
  va_end(args);
  report("%s: %s; see %s --help\n", program.name, what.c_str(), program.name);
}

std::string help_text(const ProgramSpec &program) {
  std::string text = std::string("usage: ") + program.name;
  for (size_t i = 0; i < program.option_count; ++i) {
    const OptionSpec &o = program.options[i];
    text += std::string(" [--") + o.name + (o.value != nullptr ? std::string(" ") + o.value : "") + "]";
  }
  text += std::string(" ") + program.operands + "\n" + program.about;

  std::vector<const OptionSpec *> shown;
  for (size_t i = 0; i < program.option_count; ++i) shown.push_back(&program.options[i]);
  // dravik answers --help only as its one argument, and no -h.
  static const OptionSpec kLongHelp = {-1, "help", 0, nullptr, "print this help"};
  shown.push_back(program.no_options ? &kLongHelp : &kHelpOption);
  shown.push_back(&kVersionOption);
  bool letters = false;
  for (const OptionSpec *o : shown) letters |= o->letter != 0;
  size_t width = 0;
  // The widest label sets the column, so the subtraction below cannot go under zero. With a width
  // of 13 from "-s, --scale N", the indented "--all" (9) gets 13 - 9 + 2 = 6 spaces.
  for (const OptionSpec *o : shown) width = std::max(width, option_label(*o, letters).size());
  for (const OptionSpec *o : shown) {
    const std::string label = option_label(*o, letters);
    text += "  " + label + std::string(width - label.size() + 2, ' ');
    for (const char *c = o->help; *c != '\0'; ++c) {
      text += *c;
      // Continuation lines start under the help text, past the label column and its 2 spaces on
      // either side. A '\n' that ends the help adds no indent.
      if (*c == '\n' && c[1] != '\0') text += std::string(width + 4, ' ');
    }
    text += "\n";
  }
  return text;
}

int parse_command_line(const ProgramSpec &program, int argc, char **argv, CommandLine &line) {
  line.options.clear();
  line.operands.clear();
  if (program.no_options) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      print_help(program);
      return kAnswered;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      print_version(program);
      return kAnswered;
    }
    for (int i = 1; i < argc; ++i) line.operands.push_back(argv[i]);
  } else {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
      const char *arg = argv[i];
      if (options_done || arg[0] != '-' || arg[1] == '\0') {
        line.operands.push_back(arg);
        continue;
      }
      // Must come before take_long, which would take "--" for an option with an empty name.
      if (std::strcmp(arg, "--") == 0) {
        options_done = true;
        continue;
      }
      const int taken = arg[1] == '-' ? take_long(program, argc, argv, i, line)
                                      : take_short(program, argc, argv, i, line);
      // Returns before the operands are counted, so --help works without them. Arguments are
      // judged left to right: an unknown option ahead of --help is reported instead.
      if (taken != kRunProgram) return taken;
    }
  }
  const int count = static_cast<int>(line.operands.size());
  if (count < program.min_operands || count > program.max_operands) {
    if (!program.no_options) report_wrong_use(program, "wrong number of arguments, expected %s", program.operands);
    return kWrongUse;
  }
  return kRunProgram;
}
