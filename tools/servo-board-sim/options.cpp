/*
 * Turns the simulator's arguments into TSimOptions. Two static tables drive the parse: flag
 * options set a bool, and value options hold a setter that checks and stores the text.
 * ParseOptions walks the arguments once and stops at the first error, with a message naming what
 * the option expects. Later values of a plain option override earlier ones; fault options append.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

constexpr int MaxCom = 255;
constexpr int MaxLatencyMs = 60000;
constexpr unsigned long long MaxEvery = 1000000;

// The first character must be a digit, so the leading spaces and signs that strtoull would accept
// are rejected. The end pointer must then reach the terminator, so "3x" fails. Values outside low
// to high fail too.
bool ParseNumber(const std::string& text, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // errno is cleared first, so an ERANGE left by an earlier call cannot fail this parse.
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

using TValueSetter = std::function<bool(TSimOptions&, const std::string&)>;

template <typename T>
TValueSetter NumberInto(T TSimOptions::*field, unsigned long long low, unsigned long long high) {
  return [=](TSimOptions& o, const std::string& text) {
    unsigned long long v = 0;
    if (!ParseNumber(text, low, high, v)) return false;
    o.*field = static_cast<T>(v);
    return true;
  };
}

TValueSetter TextInto(std::string TSimOptions::*field) {
  return [=](TSimOptions& o, const std::string& text) {
    // An empty value, as in "--dir=", is refused.
    if (text.empty()) return false;
    o.*field = text;
    return true;
  };
}

// The seed is stored as an engaged optional even when it is 0; Serve treats only an empty Seed as
// "draw one".
bool SetSeed(TSimOptions& o, const std::string& text) {
  unsigned long long v = 0;
  if (!ParseNumber(text, 0, 0xFFFFFFFFull, v)) return false;
  o.Seed = static_cast<std::uint32_t>(v);
  return true;
}

template <typename Fault>
TValueSetter FaultInto(std::vector<Fault> TSimOptions::*list, std::optional<Fault> (*parse)(const std::string&)) {
  return [=](TSimOptions& o, const std::string& text) {
    const std::optional<Fault> fault = parse(text);
    if (!fault) return false;
    (o.*list).push_back(*fault);
    return true;
  };
}

struct TValueOption {
  TValueSetter Set;
  // Text that finishes the "NAME needs ..." error message.
  const char* Expects;
};

// Built once, on first use, and shared by every later parse.
const std::map<std::string, TValueOption>& ValueOptions() {
  static const std::map<std::string, TValueOption> options = {
      {"--com", {NumberInto(&TSimOptions::Com, 1, MaxCom), "a port number from 1 to 255"}},
      {"--dir", {TextInto(&TSimOptions::Dir), "a directory"}},
      {"--flash", {TextInto(&TSimOptions::FlashFile), "a file name"}},
      {"--latency", {NumberInto(&TSimOptions::LatencyMs, 0, MaxLatencyMs), "milliseconds from 0 to 60000"}},
      {"--drop-every", {NumberInto(&TSimOptions::DropEvery, 1, MaxEvery), "a count from 1 to 1000000"}},
      {"--bad-checksum-every",
       {NumberInto(&TSimOptions::BadChecksumEvery, 1, MaxEvery), "a count from 1 to 1000000"}},
      {"--seed", {SetSeed, "a number from 0 to 4294967295"}},
      {"--log", {TextInto(&TSimOptions::LogFile), "a file name"}},
      {"--heat",
       {FaultInto(&TSimOptions::Heats, ParseHeatFault),
        "BUS:ADDR:WHEN:TEMP:CURRENT (BUS and ADDR 0 to 255, WHEN milliseconds or usr1, TEMP -126 to 127, "
        "CURRENT 0 to 327.67 with at most two decimals; TEMP or CURRENT may be empty)"}},
      {"--silence",
       {FaultInto(&TSimOptions::Silences, ParseSilenceFault),
        "BUS:ADDR:WHEN (BUS and ADDR 0 to 255, WHEN milliseconds or usr1)"}},
      {"--corrupt",
       {FaultInto(&TSimOptions::Corruptions, ParseCorruption),
        "word:N, node:N (N from 1) or setting:NAME (CANBaud, RS485Baud, Pri, IsExtID, AutoStart, AutoRpt, "
        "PWMRpt)"}},
  };
  return options;
}

// Flags are looked up by the whole argument, so "--noise=1" is not a flag. It then fails as an
// unknown value option.
const std::map<std::string, bool TSimOptions::*>& FlagOptions() {
  static const std::map<std::string, bool TSimOptions::*> flags = {
      {"--noise", &TSimOptions::Noise},
      {"--log-times", &TSimOptions::LogTimes},
      {"--help", &TSimOptions::Help},
  };
  return flags;
}

}  // namespace

TOptionsParse ParseOptions(const std::vector<std::string>& args) {
  TOptionsParse result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // '=' splits an inline value from the name. Without one, name is the whole argument.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (const auto flag = FlagOptions().find(arg); flag != FlagOptions().end()) {
      result.Options.*(flag->second) = true;
      continue;
    }
    const auto option = ValueOptions().find(name);
    // On failure a fresh TOptionsParse is returned, so the options set so far are thrown away.
    if (option == ValueOptions().end()) return {false, {}, "unknown option '" + arg + "'"};
    const bool inlineValue = eq != std::string::npos;
    // A value option as the last argument, with no '=', has no value to take.
    if (!inlineValue && i + 1 >= args.size()) return {false, {}, name + " needs " + option->second.Expects};
    // The next argument is taken as the value whatever it looks like: "--dir --noise" sets Dir to
    // "--noise".
    const std::string value = inlineValue ? arg.substr(eq + 1) : args[++i];
    // The setter reports bad text. A fault option that fails adds nothing to its list.
    if (!option->second.Set(result.Options, value))
      return {false, {}, name + " needs " + option->second.Expects + ", not '" + value + "'"};
  }
  // An empty argument list also succeeds, with every option at its default.
  result.Ok = true;
  return result;
}

// One static text, kept in step with the two option tables by hand.
const char* UsageText() {
  return "Usage: servo-board-sim [--com N] [--dir DIR] [--flash FILE] [options]\n"
         "A virtual servo controller board on a pseudo-terminal. It makes DIR/dosdevices/comN\n"
         "(default COM1 in the current directory) a link to the terminal, prints that link,\n"
         "serves until SIGINT or SIGTERM and then removes the link.\n"
         "\n"
         "  --com N                 port number, 1 to 255 (default 1)\n"
         "  --dir DIR               directory that holds dosdevices/ (default .)\n"
         "  --flash FILE            keep the stored copy in FILE and load it at start\n"
         "  --latency MS            delay every answer by MS milliseconds\n"
         "  --drop-every N          give no answer to every Nth request\n"
         "  --bad-checksum-every N  send every Nth answer frame with a wrong checksum\n"
         "  --noise                 put random bytes (never 0xFE) before the frames it sends\n"
         "  --seed S                fixed seed for the noise\n"
         "  --log FILE              write every frame received and sent to FILE, in hex\n"
         "  --log-times             start each line of the log with the milliseconds since the\n"
         "                          board started, to the microsecond (\"1234.567 rx FE AC ...\")\n"
         "  --heat BUS:ADDR:WHEN:TEMP:CURRENT\n"
         "                          from WHEN on, node BUS:ADDR (decimal) reports TEMP degrees\n"
         "                          Celsius and CURRENT amperes (0.01 steps) instead of its\n"
         "                          model's values; TEMP or CURRENT may be left empty\n"
         "  --silence BUS:ADDR:WHEN from WHEN on, node BUS:ADDR sends no report at all\n"
         "                          WHEN is milliseconds after each Start of the program, or\n"
         "                          usr1: from a SIGUSR1 to the simulator until a SIGUSR2.\n"
         "                          Both may be given more than once.\n"
         "  --corrupt word:N | node:N | setting:NAME\n"
         "                          keep word N or node N (counted from 1) or the setting NAME\n"
         "                          with one bit turned over whenever it is sent, so that what\n"
         "                          is read back differs from what was sent; more than once\n"
         "  --help                  show this text\n";
}
