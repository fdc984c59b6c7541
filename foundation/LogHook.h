#pragma once
// The one place where the libraries report a failure that no caller can be
// told about: an exception caught by a worker's or a hand-off's catch-all, so
// that the thread lives on and the failure still leaves a trace. By default a
// report is one line on standard error; the owner of a process (the camera,
// say) routes it to its own log with SetLogHook.
//
// Thread-safe. Reports are delivered one at a time, on the reporting thread.
#include <functional>
#include <string_view>

// Receives one report: a single line of Windows-1251 text, without a line break.
using TLogHook = std::function<void(std::string_view Line)>;

// Any thread: makes Hook receive every later report and returns the hook that
// was set before (null for standard error). Null restores standard error. Waits
// for a report in progress, so that once it returns the old hook is never
// called again and its owner may go. Must not be called from inside a hook.
TLogHook SetLogHook(TLogHook Hook);

// Any thread: reports "Source: Text". Never throws; a hook that throws loses
// its report. Must not be called from inside a hook.
void LogText(std::string_view Source, std::string_view Text);

// Inside a catch block only: reports the exception being handled, as
// "Source: <what()>" for a std::exception and "Source: unknown exception"
// for anything else.
void LogCaughtException(std::string_view Source);
