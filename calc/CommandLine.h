#pragma once
// The integrators' command line: the same estimate as the window, printed as
// text (the window's captions and number formats) or as JSON.
#include "Calculator.h"

#include <QString>
#include <QStringList>

// Reads Arguments (the program name first) into Input, starting from the
// window's defaults: --cameras N, --fps F, --resolution R (index, "640x480" or
// its tag "VGA"), --quality Q (index or low/medium/high), --network K (index),
// --json. False with a message in Error for anything else or an option given
// twice; Json, Help and Version tell what else was asked for.
struct TCommandLine {
  TCalcInput Input;
  bool Json = false;
  bool Help = false;
  bool Version = false;
};
bool ParseCommandLine(const QStringList& Arguments, TCommandLine& Result, QString& Error);

// The option list with the tables of resolutions, qualities and networks.
QString CommandLineHelp();

// The estimate as the window shows it: captions, the disk table, the
// processors, the memory and the warning; numbers with DecimalSeparator.
QString ResultAsText(const TCalcInput& Input, const std::string& DecimalSeparator);
// The estimate as one JSON object (numbers rounded as the window shows them).
QString ResultAsJson(const TCalcInput& Input);

// Runs the command line: prints to standard output, errors to standard error.
// Returns the exit code: 0, 1 when the output cannot be written, or 2 for bad
// arguments.
int RunCommandLine(const QStringList& Arguments);
