#pragma once
// A simulated message server for titles: speaks the server side of the message
// protocol (hello with a login challenge, Login checked against one configured
// user and password, pong, goodbye) and pushes titles events to the logged-in
// clients on command. Used by the tests, the demo and the titlesim program.
//
// Thread-safe: every member may be called from any thread. One thread of its
// own serves every connection; Stop (or the destructor) ends it.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace titlesim {

// What a new connection is greeted with.
enum class TGreeting {
  Hello,         // "Hello" with the version and, when Challenge, a challenge
  Busy,          // "Error" / "Server busy"; no login is accepted
  AccessDenied,  // "Error" / "Access denied"; no login is accepted
};

struct TTitleSimOptions {
  std::string Address = "127.0.0.1";
  int Port = 0;  // 0: an ephemeral port, see TTitleSim::Port
  std::string UserName = "root";
  std::string Password;        // the one password a Login is checked against
  bool Challenge = true;       // the hello carries a fresh random challenge ("MD5")
  bool RequireDigest = false;  // refuse a Login that sends the password itself
  bool AnswerPings = true;     // false: pings go unanswered (a silent server)
  TGreeting Greeting = TGreeting::Hello;
  std::string Version = "1.0";
  // Called on the server's thread, under its lock, with one line about what
  // happened (never a secret); it must not call back into the simulator.
  std::function<void(const std::string& Line)> OnLog;
};

class TTitleSim {
 public:
  // Input of one connection without a message terminator beyond this closes it.
  static constexpr std::size_t kMaxInputBytes = 64 * 1024;

  explicit TTitleSim(TTitleSimOptions Options = {});
  ~TTitleSim();
  TTitleSim(const TTitleSim&) = delete;
  TTitleSim& operator=(const TTitleSim&) = delete;

  // Binds, listens and starts serving. False with *Error set when the address
  // cannot be used.
  bool Start(std::string* Error = nullptr);
  // Closes the listener and every connection and waits for the thread.
  void Stop();
  int Port() const { return FPort; }

  // Events to every logged-in client whose event mask is a true word:
  // a titles line (Text in Windows-1251, one line) for channel ChannelID,
  // a titles clear for a channel, or any event with the given keys.
  void PushTitles(int ChannelID, std::string_view Text);
  void PushClear(int ChannelID);
  void PushEvent(std::string_view Name, const std::vector<std::pair<std::string, std::string>>& Keys);
  // Bytes as they stand to every open connection (tests: odd messages).
  void SendRaw(std::string_view Bytes);
  // Closes every open connection; with Reset, abortively (the clients see a
  // connection reset).
  void DropConnections(bool Reset = false);
  // While false, nothing is read from the connections (a stalled server).
  void SetReading(bool On);

  // Every action message received, in order of arrival, without its
  // terminator. It holds login secrets as sent: for tests, never for output.
  std::vector<std::string> Actions() const;
  int ActionCount() const;
  int Connections() const { return FConnections; }
  int OpenConnections() const { return FOpenConnections; }
  int LoginsAccepted() const { return FLoginsAccepted; }
  int LoginsRefused() const { return FLoginsRefused; }
  int Logoffs() const { return FLogoffs; }

 private:
  struct TConnection;
  void Loop();
  void Wake();
  void Accept();
  bool ReadFrom(TConnection& Connection);  // false: close it
  bool WriteTo(TConnection& Connection);   // false: close it
  void Answer(TConnection& Connection, const std::string& Message);
  void Log(const std::string& Line) const;
  void Broadcast(const std::string& Message);

  TTitleSimOptions FOptions;
  mutable std::mutex FLock;
  std::vector<TConnection*> FClients;  // guarded by FLock
  std::vector<std::string> FActions;   // guarded by FLock
  bool FStopping = false;              // guarded by FLock
  bool FDropAll = false;               // guarded by FLock
  bool FResetAll = false;              // guarded by FLock
  bool FReading = true;                // guarded by FLock
  int FListenFd = -1;
  int FWakeFds[2] = {-1, -1};
  int FPort = 0;
  std::thread FThread;
  std::atomic<int> FConnections{0};
  std::atomic<int> FOpenConnections{0};
  std::atomic<int> FLoginsAccepted{0};
  std::atomic<int> FLoginsRefused{0};
  std::atomic<int> FLogoffs{0};
};

// One command of the program's standard input or script:
//   titles <channel> <text>      a titles line for a channel
//   clear <channel>              clear a channel's titles
//   event <name> [key=value]...  any event (values without blanks)
//   raw <text>                   text sent as it stands, "\r" and "\n" as escapes
//   drop                         close every connection
// Text is given in UTF-8 and sent in Windows-1251. False with *Error set for
// a line that is none of these; an empty line or one starting with "#" is no
// command (true, with *Empty set).
bool RunCommand(TTitleSim& Sim, std::string_view Line, bool* Empty, std::string* Error);

// A line of a script file: a delay in seconds (counted from the previous
// line) and a command, e.g. "1.5 titles 1 Gate 3 open". False for a line
// without a delay; an empty or "#" line gives Delay 0 and an empty Command.
bool ParseScriptLine(std::string_view Line, double& Delay, std::string& Command);

}  // namespace titlesim
