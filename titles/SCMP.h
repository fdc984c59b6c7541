#pragma once
// The message-server protocol: TCP text messages of "Key: Value" lines, each
// message ended by an empty line (CR LF CR LF), Windows-1251 text. The server
// sends responses and events; the client sends actions (Login, Logoff, Ping).
//
// The protocol classes are plain values, not thread-safe; TSCMPBaseClient lives
// on the thread that created it (see there).
#include "DateUtils.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;

// A growable array with a capacity grown in steps of 64 items and a hard limit
// of 32768 items.
template <class T>
class TColl {
 public:
  static constexpr int kGrowthStep = 64;
  static constexpr int kMaxItems = 32768;

  int Count() const { return static_cast<int>(FItems.size()); }
  int Capacity() const { return FCapacity; }
  // Appends Item, first growing the capacity by kGrowthStep when it is full.
  // False (nothing added) when the array already holds kMaxItems.
  bool Add(T Item) {
    if (Count() >= kMaxItems) return false;
    if (Count() == FCapacity) SetCapacity(FCapacity + kGrowthStep);
    FItems.push_back(std::move(Item));
    return true;
  }
  // The item at Index, or nullptr outside 0..Count()-1.
  const T* Get(int Index) const {
    return Index >= 0 && Index < Count() ? &FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  // Empties the array and releases its storage.
  void Clear() {
    std::vector<T>().swap(FItems);
    FCapacity = 0;
  }
  // Changes the capacity only when N is not below Count(), not above
  // kMaxItems and differs from the present capacity.
  void SetCapacity(int N) {
    if (N < Count() || N > kMaxItems || N == FCapacity) return;
    std::vector<T> items;
    items.reserve(static_cast<std::size_t>(N));
    for (auto& item : FItems) items.push_back(std::move(item));
    FItems.swap(items);
    FCapacity = N;
  }

 private:
  std::vector<T> FItems;
  int FCapacity = 0;
};

// One "Key: Value" line of a message.
struct TAttribute {
  std::string Key;
  std::string Value;
};

// The key/value pairs of one message, in the order of its lines.
// Line rules: lines are separated by CR LF; the key ends at the first ": " of
// the line (a line without it, or with it at its very start, carries nothing);
// key and value are trimmed of blanks and control characters; a line with an
// empty value is ignored, so for a key given twice the first non-empty value
// wins. Keys compare without regard to letter case. Lines beyond the
// TColl limit of 32768 pairs are ignored.
class TAttributes {
 public:
  // Stores Text, drops the old pairs and reads the pairs of Text.
  void SetText(std::string_view Text);
  const std::string& Text() const { return FText; }
  const std::string& Separator() const { return FSeparator; }
  bool Has(std::string_view Key) const;
  // The value of Key; empty when absent.
  std::string Value(std::string_view Key) const;
  // The value of Key read as a decimal integer (an optional sign, then digits);
  // 0 when absent, not a number or beyond the int range.
  int IntValue(std::string_view Key) const;
  int Count() const { return FItems.Count(); }
  const TAttribute* Get(int Index) const { return FItems.Get(Index); }
  void Clear();

 private:
  const TAttribute* Find(std::string_view Key) const;

  TColl<TAttribute> FItems;
  std::string FSeparator = ": ";
  std::string FText;
};

// Base of responses and events: the pairs of the message it was built from.
class TReplica {
 public:
  virtual ~TReplica() = default;
  std::string Value(std::string_view Key) const { return FAttributes.Value(Key); }
  int IntValue(std::string_view Key) const { return FAttributes.IntValue(Key); }
  const TAttributes& Attributes() const { return FAttributes; }

 protected:
  TAttributes FAttributes;
};

// A response message of the server ("Response: ..."). Subclasses read the keys
// of their own after the base Parse.
class TServerResponse : public TReplica {
 public:
  // Reads Text: the time of parsing, the pairs, the common keys.
  virtual void Parse(std::string_view Text);
  TDateTime Received() const { return FReceived; }
  const std::string& Response() const { return FResponse; }
  const std::string& Message() const { return FMessage; }
  const std::string& ActionID() const { return FActionID; }
  const std::string& RawText() const { return FRawText; }
  int ResponseCode() const { return FResponseCode; }

 private:
  TDateTime FReceived = 0;
  std::string FResponse, FMessage, FActionID, FRawText;
  int FResponseCode = 0;
};

// The greeting: the server's version and the login challenge ("MD5").
class THelloResponse : public TServerResponse {
 public:
  void Parse(std::string_view Text) override;
  const std::string& Version() const { return FVersion; }
  const std::string& MD5() const { return FMD5; }

 private:
  std::string FVersion, FMD5;
};
// Greetings that refuse the connection; they never trigger a login.
class TServerBusyResponse : public THelloResponse {};
class TAccessDeniedResponse : public THelloResponse {};

class TAuthResponse : public TServerResponse {};
class TLogOffResponse : public TAuthResponse {};
class TAuthAcceptResponse : public TAuthResponse {};
class TAuthFailedResponse : public TAuthResponse {};
class TAuthRequiredResponse : public TAuthResponse {};

class TErrorResponse : public TServerResponse {};
class TMissingActionResponse : public TErrorResponse {};
class TInvalidCommandResponse : public TErrorResponse {};
class TUserNotFoundResponse : public TErrorResponse {};
class TNotAllowedResponse : public TErrorResponse {};

class TPongResponse : public TServerResponse {};
class TListCommandsResponse : public TServerResponse {};
class TGetTimeResponse : public TServerResponse {};
class TSendMessageResponse : public TServerResponse {};
class TEventMaskResponse : public TServerResponse {
 public:
  void Parse(std::string_view Text) override;
  const std::string& EventMask() const { return FEventMask; }

 private:
  std::string FEventMask;
};

// An event message of the server ("Event: ..."). Subclasses read the keys of
// their own after the base Parse.
class TServerEvent : public TReplica {
 public:
  // Reads Text: the time of parsing, the raw text, the pairs, "Privilege".
  virtual void Parse(std::string_view Text);
  TDateTime Received() const { return FReceived; }
  const std::string& Privilege() const { return FPrivilege; }
  const std::string& RawText() const { return FRawText; }

 private:
  TDateTime FReceived = 0;
  std::string FPrivilege, FRawText;
};

class TMessageEvent : public TServerEvent {
 public:
  void Parse(std::string_view Text) override;
  const std::string& FromUser() const { return FFromUser; }
  const std::string& ToUser() const { return FToUser; }
  const std::string& MessageText() const { return FMessageText; }

 private:
  std::string FFromUser, FToUser, FMessageText;
};

class TShutdownEvent : public TServerEvent {};

class TAuthEvent : public TServerEvent {
 public:
  void Parse(std::string_view Text) override;
  const std::string& Username() const { return FUsername; }

 private:
  std::string FUsername;
};

class TLoginEvent : public TAuthEvent {
 public:
  void Parse(std::string_view Text) override;
  // "Auth" read by TextIsTrue.
  bool Auth() const { return FAuth; }

 private:
  bool FAuth = false;
};

class TLogOffEvent : public TAuthEvent {};

// True when Value, lower-cased and not trimmed, is one of "yes", "true", "y",
// "t", "1", "on", "enabled", "enable", "en".
bool TextIsTrue(std::string_view Value);

// A fresh action ID: the local date and time as "ddmmyyyyhhnnsszzz" followed
// at once by a random number 0..1023 in decimal. Thread-safe.
std::string MakeActionID();

// MD5 of Text as 32 lowercase hexadecimal digits.
std::string MD5Hex(std::string_view Text);

// The secret of a Login: the password itself (SecretMode 0), the MD5 of the
// challenge followed by the password (1), or that digest only when Challenge
// is not empty (2).
std::string LoginSecret(int SecretMode, std::string_view Challenge, std::string_view Password);

// The factory password of the message servers. It is only the default of the
// owner's server-password setting; the owner passes its setting's value.
inline constexpr char kSCMPDefaultPassword[] = "tovy";

// The client side of the protocol over one TCP connection: connects to a
// dotted IPv4 address (never looked up as a name), logs in on every hello,
// pings at every tick while logged in, reconnects at a tick when nothing was
// received for the silence period or when there is no connection, and hands
// every message to its owner as a response or an event object.
//
// Not thread-safe: create, use and destroy it on one thread that runs a Qt
// event loop; every notification runs on that thread, in the middle of the
// client's own work. Handlers must not destroy the client (use a queued
// deletion); they may disconnect or reconnect it, which ends the delivery of
// the old connection's messages. Response and event objects live only while
// their notification runs and are freed afterwards, also when the handler
// throws; an exception thrown by a handler reaches the caller of a public
// operation, and is logged and dropped when the notification came from the
// event loop.
class TSCMPBaseClient {
 public:
  static constexpr int kTickMs = 5000;
  static constexpr int kSilenceMs = 10000;
  // Input without a message terminator beyond this ends the connection with
  // WSAEMSGSIZE.
  static constexpr std::size_t kMaxInputBytes = 1024 * 1024;

  // Sets the defaults; Password is the value of the owner's password setting
  // (kSCMPDefaultPassword unless configured). Does not connect.
  explicit TSCMPBaseClient(std::string Password = kSCMPDefaultPassword);
  // Stops the timer and performs Disconnect (the base DoDisconnect only, as
  // the subclass part is gone by then).
  virtual ~TSCMPBaseClient();
  TSCMPBaseClient(const TSCMPBaseClient&) = delete;
  TSCMPBaseClient& operator=(const TSCMPBaseClient&) = delete;

  // Settings. ServerIP, UserName and Password: a text that differs
  // (case-sensitively) is stored and, when Connected, a Reconnect follows at
  // once. ServerPort ignores values outside 1..65535 and the present one.
  // EventMask and SecretMode are read at the next login; SecretMode ignores
  // values other than 0, 1 and 2.
  const std::string& ServerIP() const { return FServerIP; }
  void SetServerIP(const std::string& Value);
  int ServerPort() const { return FServerPort; }
  void SetServerPort(int Value);
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& Value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value);
  const std::string& EventMask() const { return FEventMask; }
  void SetEventMask(const std::string& Value) { FEventMask = Value; }
  int SecretMode() const { return FSecretMode; }
  void SetSecretMode(int Value);

  // The tick period and the silence period (5 s and 10 s unless changed, for
  // tests); a changed tick period applies from the next start of the timer.
  int TickInterval() const { return FTickMs; }
  void SetTickInterval(int Ms);
  int SilencePeriod() const { return FSilenceMs; }
  void SetSilencePeriod(int Ms);
  // The clock for LastActivity and the silence rule (Now() unless replaced).
  void SetClock(std::function<TDateTime()> Clock);

  bool Connected() const { return FConnected; }
  // Set only while an attempt that connected at once waits for its connect
  // notification; an attempt in progress leaves it clear, so that the next
  // tick abandons an attempt that has not completed.
  bool Connecting() const { return FConnecting; }
  bool LoggedIn() const { return FLoggedIn; }
  // When data was last received or the connection was made.
  TDateTime LastActivity() const { return FLastActivity; }
  // Bytes received that wait for their message terminator.
  std::size_t PendingInput() const { return FInput.size(); }
  // Bytes queued that the socket has not taken yet.
  std::size_t PendingOutput() const { return FOutput.size() - FOutputHead; }

  // Starts (or restarts) the tick timer and, unless connected or connecting,
  // starts a connection attempt. A failure to start one raises OnError alone;
  // its outcome arrives later as OnConnect, or OnError and OnDisconnect.
  void Connect();
  // Sends Logoff when logged in, stops the timer, closes the socket and raises
  // OnDisconnect (also when there was no connection).
  void Disconnect();
  void Reconnect();

  // Build the action and hand it to SendText; an empty ActionID means a fresh
  // one. The secret never appears anywhere but on the wire.
  void Login(const std::string& UserName, const std::string& Password, const std::string& EventMask,
             const std::string& Challenge, const std::string& ActionID = {});
  void Logoff(const std::string& ActionID = {});
  void Ping(const std::string& ActionID = {});
  // Queues Text (Windows-1251 bytes) and sends what the socket takes now; the
  // rest follows as the socket drains. Queued while an attempt is pending; with
  // no socket at all the text is dropped and OnError(WSAENOTCONN) raised.
  void SendText(std::string_view Text);

  // What the timer does at every tick: Ping when logged in; then, unless
  // connected with data received within the silence period, Reconnect (when no
  // attempt completed at once is pending).
  void Tick();

  std::function<void(TSCMPBaseClient& Sender)> OnConnect;
  std::function<void(TSCMPBaseClient& Sender)> OnDisconnect;
  std::function<void(TSCMPBaseClient& Sender)> OnAuthAccepted;
  std::function<void(TSCMPBaseClient& Sender, TServerEvent& Event)> OnEvent;
  std::function<void(TSCMPBaseClient& Sender, TServerResponse& Response)> OnResponse;
  // ErrorCode: a Windows Sockets error code (WinSockErrors.h).
  std::function<void(TSCMPBaseClient& Sender, int ErrorCode)> OnError;

 protected:
  // An event object for a lower-cased event name the base does not know, or
  // nullptr (the base: always nullptr; the event then is a TServerEvent).
  virtual std::unique_ptr<TServerEvent> CreateEvent(const std::string& Name);
  // A response object for a lower-cased kind and message the base does not
  // know, or nullptr (the base: always nullptr; then a TServerResponse).
  virtual std::unique_ptr<TServerResponse> CreateResponse(const std::string& Kind,
                                                          const std::string& Message);

  // Logs in on a hello (exactly THelloResponse), marks the login on an
  // accepted authentication, then raises OnResponse.
  virtual void DoResponse(TServerResponse& Response);
  // Raises OnEvent; nothing for a missing event.
  virtual void DoEvent(TServerEvent* Event);
  virtual void DoConnect();
  virtual void DoAuthAccepted();
  virtual void DoDisconnect();
  virtual void DoError(int ErrorCode);

 private:
  void SetTextSetting(std::string& Field, const std::string& Value);
  void StartAttempt();
  void CloseSocket();
  void EndConnection();
  // Raises OnError, then ends the connection the failure happened on, also
  // when the handler throws; one the handler has ended or replaced is left.
  void FailConnection(int ErrorCode);
  void Flush();
  void SetWriteWatch(bool On);
  void OnWritable();
  void OnReadable();
  void ParseInput();
  void HandleMessage(const std::string& Text);
  std::unique_ptr<TServerResponse> BuildResponse(const std::string& Text);
  std::unique_ptr<TServerEvent> BuildEvent(const std::string& Text);
  TDateTime Clock() const;
  template <class F>
  void FromEventLoop(F&& Step);

  std::string FServerIP = "127.0.0.1";
  int FServerPort = 111;
  std::string FUserName = "root";
  std::string FPassword;
  std::string FEventMask = "on";
  int FSecretMode = 2;
  int FTickMs = kTickMs;
  int FSilenceMs = kSilenceMs;
  std::function<TDateTime()> FClock;

  bool FConnected = false;
  bool FConnecting = false;
  bool FLoggedIn = false;
  TDateTime FLastActivity = 0;
  std::string FInput;
  std::string FOutput;
  std::size_t FOutputHead = 0;  // bytes of FOutput already sent

  int FSocket = -1;
  unsigned FSocketSerial = 0;  // changes whenever a socket is opened or closed
  std::unique_ptr<QObject> FContext;  // parent of the timer and the notifiers
  QTimer* FTimer = nullptr;
  QSocketNotifier* FReadNotifier = nullptr;
  QSocketNotifier* FWriteNotifier = nullptr;
};
