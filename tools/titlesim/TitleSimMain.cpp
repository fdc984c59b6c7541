// titlesim: a simulated titles server for tests and the demo.
#include "SCMP.h"
#include "TitleSim.h"
#include "ToolOptions.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

const char kUsage[] =
    "Usage: titlesim [options]\n"
    "A simulated titles server: greets with a login challenge, checks the login, answers\n"
    "pings and pushes titles to the logged-in clients on command.\n"
    "\n"
    "  --address A        listen address (default 127.0.0.1)\n"
    "  --port N           listen port; 0 picks a free one (default 4005)\n"
    "  --port-file F      write the bound port to file F once listening\n"
    "  --user U           the user name a login must give (default root)\n"
    "  --no-challenge     greet without a challenge (logins then send the password itself)\n"
    "  --require-digest   refuse logins that send the password itself\n"
    "  --no-pong          leave pings unanswered\n"
    "  --greeting G       hello | busy | denied (default hello)\n"
    "  --script F         run the commands of file F, each line \"<seconds> <command>\",\n"
    "                     the seconds counted from the previous line\n"
    "  --loop             run the script again and again\n"
    "  --help             this text\n"
    "\n"
    "The password comes from the environment variable TITLESIM_PASSWORD; without it the\n"
    "clients' factory password is expected.\n"
    "\n"
    "Commands, typed on standard input or in a script (text in UTF-8):\n"
    "  titles <channel> <text>      a titles line for a channel\n"
    "  clear <channel>              clear a channel's titles\n"
    "  event <name> [key=value]...  any event\n"
    "  raw <text>                   text as it stands, \\r and \\n as escapes\n"
    "  drop                         close every connection\n";

// main sets gStopping under this lock before it notifies, and WaitOrStop tests it under the same
// lock, so a stop that comes just before a wait begins is seen and not slept through.
std::mutex gStopLock;
std::condition_variable gStopped;
bool gStopping = false;  // guarded by gStopLock

// Called from main and from the script and input threads. Each message is one printf call, so
// lines do not mix, and the flush shows it at once to a reader behind a pipe.
void Say(const std::string& Line) {
  std::printf("titlesim: %s\n", Line.c_str());
  std::fflush(stdout);
}

// A command that fails is only reported, so neither the script nor standard input ends on a bad
// line.
void RunLine(titlesim::TTitleSim& Sim, const std::string& Line) {
  bool empty = false;
  std::string error;
  if (!titlesim::RunCommand(Sim, Line, &empty, &error))
    Say(error);
}

// Waits Seconds; true when stopped meanwhile.
bool WaitOrStop(double Seconds) {
  std::unique_lock<std::mutex> lock(gStopLock);
  // The result is the predicate's value at the end of the wait: a spurious wake-up waits on, and a
  // delay of 0 still reports a stop.
  return gStopped.wait_for(lock, std::chrono::duration<double>(Seconds), [] { return gStopping; });
}

// Runs the script's lines at their times, once or in a loop, until stopped.
void RunScript(titlesim::TTitleSim& Sim, const std::string& Path, bool Loop) {
  do {
    double passSeconds = 0;
    // Opened anew on each pass, so a looping script picks up edits made to the file meanwhile.
    std::ifstream script(Path);
    std::string line;
    for (int number = 1; std::getline(script, line); ++number) {
      double delay = 0;
      std::string command;
      if (!titlesim::ParseScriptLine(line, delay, command)) {
        Say(Path + ":" + std::to_string(number) + ": a line starts with its delay in seconds");
        continue;
      }
      passSeconds += delay;
      // The delay comes before the command: after "2 clear 1" and "3 drop" the drop runs about 5
      // seconds into the pass, and passSeconds is 5.
      if (WaitOrStop(delay)) return;
      if (!command.empty()) RunLine(Sim, command);
    }
    // A looping script without delays would flood the clients.
    if (Loop && passSeconds == 0 && WaitOrStop(1)) return;
  } while (Loop);
}

}  // namespace

int main(int argc, char** argv) {
  titlesim::TTitleSimOptions options;
  options.Port = 4005;
  std::string portFile, scriptPath;
  bool loop = false;
  TToolOptions line("titlesim", kUsage);
  line.Text("--address", options.Address);
  line.Integer("--port", options.Port);
  line.Text("--port-file", portFile);
  line.Text("--user", options.UserName);
  line.Flag("--no-challenge", [&] { options.Challenge = false; });
  line.Flag("--require-digest", [&] { options.RequireDigest = true; });
  line.Flag("--no-pong", [&] { options.AnswerPings = false; });
  line.Valued("--greeting", [&](const std::string& Greeting) {
    if (Greeting == "hello") options.Greeting = titlesim::TGreeting::Hello;
    else if (Greeting == "busy") options.Greeting = titlesim::TGreeting::Busy;
    else if (Greeting == "denied") options.Greeting = titlesim::TGreeting::AccessDenied;
    else return line.Complain("unknown greeting");
    return true;
  });
  line.Text("--script", scriptPath);
  line.Flag("--loop", [&] { loop = true; });
  // What counts is that a code is present, not its value, so a code of 0 ends the program here
  // too.
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  if (options.Port < 0 || options.Port > 65535) {
    line.Complain("the port is 0..65535");
    return kToolUsageExit;
  }
  // Opened only to complain early; RunScript opens the file itself and would pass silently over
  // one it cannot read.
  if (!scriptPath.empty() && !std::ifstream(scriptPath)) {
    line.Complain("cannot read the script " + scriptPath);
    return kToolUsageExit;
  }
  const char* password = std::getenv("TITLESIM_PASSWORD");
  options.Password = password ? password : kSCMPDefaultPassword;
  options.OnLog = Say;

  // Signals are taken by sigwait below, never by the other threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of its creator, so this must come before any thread is started.
  // One with the signals unblocked could take SIGTERM by its default action and end the process
  // without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  titlesim::TTitleSim sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "titlesim: cannot start on %s:%d: %s\n", options.Address.c_str(), options.Port,
                 error.c_str());
    return 1;
  }
  Say("listening on " + options.Address + ":" + std::to_string(sim.Port()) + ", user " + options.UserName +
      (password ? ", password from TITLESIM_PASSWORD" : ", factory password"));
  if (!portFile.empty()) {
    // Written whole under another name and renamed, so a reader never sees half of it.
    const std::string temporary = portFile + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the rename.
    std::ofstream(temporary) << sim.Port() << "\n";
    std::rename(temporary.c_str(), portFile.c_str());
  }

  std::thread script;
  // The thread uses main's locals by reference, which holds because it is joined before main ends.
  if (!scriptPath.empty()) script = std::thread([&] { RunScript(sim, scriptPath, loop); });
  // Standard input is read until its end; the server keeps serving after it.
  std::thread input([&sim] {
    for (std::string line; std::getline(std::cin, line);) RunLine(sim, line);
  });
  input.detach();

  int signal = 0;
  // Blocked signals stay pending, so one sent during the start-up is taken here at once.
  sigwait(&signals, &signal);
  {
    std::lock_guard<std::mutex> lock(gStopLock);
    gStopping = true;
  }
  gStopped.notify_all();
  // Joined before Stop, so no script command reaches a stopped server; the notification above cuts
  // short a long delay.
  if (script.joinable()) script.join();
  sim.Stop();
  Say("stopped after " + std::to_string(sim.Connections()) + " connections, " +
      std::to_string(sim.LoginsAccepted()) + " logins");
  // _Exit runs no destructors and need not flush. Returning from main instead would destroy sim
  // while the detached input thread still holds a reference to it.
  std::fflush(stdout);
  // The input thread may still wait for a line; it ends with the process.
  std::_Exit(0);
}
