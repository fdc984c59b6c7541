#pragma once
// TToolOptions: the command-line reader of the tools (camsim, camprobe,
// titlesim, scenetool), so that each tool's main says what it takes and then
// does its work.
//
// An argument that begins with "-" is an option, unless a digit follows the
// dash (a negative number) or it is "-" alone. A flag stands alone; a valued
// option takes the next argument, whatever it looks like. "--help" and "-h"
// print the usage to standard output. Complaints go to the error stream as
// "<program>: <text>"; an unknown option is named without what follows an "=",
// which may be a secret.
//
// Not thread-safe; used once, on the main thread.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The exit status of every tool for a command line it cannot take.
constexpr int kToolUsageExit = 2;

class TToolOptions {
 public:
  // Program names the complaints; Usage is the text --help prints. Errors is
  // where complaints go (standard error unless a test gives another stream).
  TToolOptions(std::string Program, std::string Usage, std::FILE* Errors = stderr);

  // A flag: Action runs each time Name is given.
  void Flag(std::string Name, std::function<void()> Action);
  // A valued option: Action receives the argument after Name and returns false
  // when it refuses it (after saying why through Complain). Missing names what
  // the option wants, for the complaint when the command line ends after Name.
  void Valued(std::string Name, std::function<bool(const std::string&)> Action,
              std::string Missing = "a value");
  // Valued options taken as they stand, or read as numbers the way atoi and
  // atof read them (a text that is no number gives 0, without complaint):
  // handed to Apply, or stored in Target.
  void Text(std::string Name, std::function<void(const std::string&)> Apply, std::string Missing = "a value");
  void Text(std::string Name, std::string& Target, std::string Missing = "a value");
  void Integer(std::string Name, std::function<void(int)> Apply);
  void Integer(std::string Name, int& Target);
  void Number(std::string Name, double& Target);
  // A password or other secret, handed to Apply or stored in Target. Once read, its argument is
  // overwritten in place with "x"s, so that the process's command line as
  // other programs show it (ps, /proc) no longer holds it.
  void Secret(std::string Name, std::function<void(const std::string&)> Apply);
  void Secret(std::string Name, std::string& Target);
  // The arguments that are no options go to Action in order (false refuses, as
  // above). Without it, such an argument counts as an unknown option.
  void Positional(std::function<bool(const std::string&)> Action);

  // Reads the arguments after the program name, left to right. nullopt when
  // the tool goes on; otherwise the exit status to end with at once: 0 after
  // --help printed the usage, kToolUsageExit when an argument was refused
  // (the complaint is written).
  std::optional<int> Read(int argc, char** argv);

  // Writes "<program>: Text" to the error stream. Returns false, so that an
  // Action can end with `return Options.Complain(...)`.
  bool Complain(const std::string& Text) const;

 private:
  struct TOption {
    std::string Name;
    bool TakesValue;
    std::function<bool(const std::string&)> Action;
    std::string Missing;
    bool Secret = false;
  };
  const TOption* Find(const std::string& Name) const;

  std::string FProgram;
  std::string FUsage;
  std::FILE* FErrors;
  std::vector<TOption> FOptions;
  std::function<bool(const std::string&)> FPositional;
};
