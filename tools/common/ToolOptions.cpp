/*
 * Reads a command line against a table of options. The registering methods build on each other:
 * Integer, Number and Secret wrap their callback and pass it to Text, which passes it to Valued,
 * which adds the table entry. Read then walks argv from left to right and runs each action as it
 * meets the argument, so actions before a refused argument have already taken effect.
 */
#include "ToolOptions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// "-h" and "--port" are options, "-" and "-5" are not. The cast is needed because isdigit is
// undefined for a negative char.
bool IsOption(const std::string& Arg) {
  return Arg.size() > 1 && Arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(Arg[1]));
}

}  // namespace

TToolOptions::TToolOptions(std::string Program, std::string Usage, std::FILE* Errors)
    : FProgram(std::move(Program)), FUsage(std::move(Usage)), FErrors(Errors) {}

void TToolOptions::Flag(std::string Name, std::function<void()> Action) {
  // The action is wrapped to return true, so Read can treat flags and valued options alike.
  FOptions.push_back({std::move(Name), false,
                      [Action = std::move(Action)](const std::string&) {
                        Action();
                        return true;
                      },
                      {}});
}

void TToolOptions::Valued(std::string Name, std::function<bool(const std::string&)> Action,
                          std::string Missing) {
  FOptions.push_back({std::move(Name), true, std::move(Action), std::move(Missing)});
}

void TToolOptions::Text(std::string Name, std::function<void(const std::string&)> Apply, std::string Missing) {
  Valued(
      std::move(Name),
      [Apply = std::move(Apply)](const std::string& Value) {
        Apply(Value);
        return true;
      },
      std::move(Missing));
}

// Target is captured by reference and written during Read, so it must live until then. An option
// given twice stores twice, and the last value stays.
void TToolOptions::Text(std::string Name, std::string& Target, std::string Missing) {
  Text(std::move(Name), [&Target](const std::string& Value) { Target = Value; }, std::move(Missing));
}

void TToolOptions::Integer(std::string Name, std::function<void(int)> Apply) {
  Text(std::move(Name), [Apply = std::move(Apply)](const std::string& Value) { Apply(std::atoi(Value.c_str())); });
}

void TToolOptions::Integer(std::string Name, int& Target) {
  Integer(std::move(Name), [&Target](int Value) { Target = Value; });
}

void TToolOptions::Number(std::string Name, double& Target) {
  Text(std::move(Name), [&Target](const std::string& Value) { Target = std::atof(Value.c_str()); });
}

void TToolOptions::Secret(std::string Name, std::function<void(const std::string&)> Apply) {
  Text(std::move(Name), std::move(Apply), "a secret");
  // Text has just appended exactly one entry, so back() is this option. Nothing may be registered
  // between the two lines.
  FOptions.back().Secret = true;
}

void TToolOptions::Secret(std::string Name, std::string& Target) {
  Secret(std::move(Name), [&Target](const std::string& Value) { Target = Value; });
}

void TToolOptions::Positional(std::function<bool(const std::string&)> Action) {
  FPositional = std::move(Action);
}

const TToolOptions::TOption* TToolOptions::Find(const std::string& Name) const {
  // With a name registered twice, the first entry is found. The pointer leads into FOptions, so an
  // action must not register options while Read is using it.
  for (const TOption& option : FOptions)
    if (option.Name == Name) return &option;
  return nullptr;
}

std::optional<int> TToolOptions::Read(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(FUsage.c_str(), stdout);
      return 0;
    }
    // From here a null option means either a positional argument or an unknown option; the next
    // test tells them apart.
    const TOption* option = IsOption(arg) ? Find(arg) : nullptr;
    if (option == nullptr && (IsOption(arg) || !FPositional)) {
      Complain("unknown option " + arg.substr(0, arg.find('=')) + " (see --help)");
      return kToolUsageExit;
    }
    if (option == nullptr) {
      if (!FPositional(arg)) return kToolUsageExit;
      continue;
    }
    std::string value;
    if (option->TakesValue) {
      if (i + 1 >= argc) {
        Complain(arg + " needs " + option->Missing);
        return kToolUsageExit;
      }
      value = argv[++i];
      // The value was copied on the line before, so the action still gets the real text. Writing
      // exactly value.size() characters leaves the terminating zero in place.
      if (option->Secret) std::memset(argv[i], 'x', value.size());
    }
    if (!option->Action(value)) return kToolUsageExit;
  }
  return std::nullopt;
}

bool TToolOptions::Complain(const std::string& Text) const {
  std::fprintf(FErrors, "%s: %s\n", FProgram.c_str(), Text.c_str());
  return false;
}
