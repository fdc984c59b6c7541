// camprobe: connects to a camera with the suite's own frame reader and reports
// what arrives, so an operator can check a camera address before adding it.
#include "CamMessages.h"
#include "Encoding.h"
#include "HTTPInputThread.h"
#include "ToolOptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by hand, not derived from the option table in main(), so an option or default changed
// there has to be changed here too.
const char kUsage[] =
    "Usage: camprobe [options] URL\n"
    "Checks a camera address before you add the camera: connects with the same reader\n"
    "the monitor uses and prints the stream mode, one line per picture (bytes, width x\n"
    "height), every error with its code and text, and a summary on exit.\n"
    "URL is http://[user[:password]@]host[:port]/path. Credentials are never printed.\n"
    "\n"
    "  --user U             user name for Basic authorisation\n"
    "  --password P         password (or set CAMPROBE_PASSWORD)\n"
    "  --proxy HOST:PORT    connect through this HTTP proxy\n"
    "  --proxy-user U       user name for the proxy\n"
    "  --proxy-password P   proxy password (or set CAMPROBE_PROXY_PASSWORD)\n"
    "  --http-version V     1.0 or 1.1 (default 1.0)\n"
    "  --response-type N    1 = parse HTTP (default), 2 = cut raw JPEG markers\n"
    "  --frame-pause MS     least time between two delivered pictures (default 0)\n"
    "  --drop-frames        hand early pictures over as dropped instead of waiting\n"
    "  --decode             decode every picture in the reader\n"
    "  --fit WxH            with --decode: scale each picture to W x H\n"
    "  --read-timeout MS    time-out for data (default 20000)\n"
    "  --pictures N         stop after N pictures\n"
    "  --seconds T          stop after T seconds\n"
    "  --quiet              no line per picture\n"
    "  --help               this text\n"
    "Exit status: 0 when at least one picture arrived, 1 when none did, 2 on bad usage.\n";

// Global because a signal handler receives no context. End 0 is watched by the event loop, end 1
// is written by OnSignal(); both stay -1 until main() creates the pair.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. It therefore only makes
// the other end readable, and the notifier in main() quits from the event loop.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

std::string Utf8(const std::string& Ansi) { return AnsiToQString(Ansi).toUtf8().toStdString(); }

struct TTarget {
  std::string Host, Path = "/", UserName, Password;
  int Port = 80;
};

// Splits http://[user[:password]@]host[:port]/path; false when it is not one.
bool ParseUrl(std::string Url, TTarget& Target) {
  const std::string scheme = "http://";
  if (Url.compare(0, scheme.size(), scheme) != 0) return false;
  Url.erase(0, scheme.size());
  // The first slash ends the authority, so "@" or ":" inside the path is never taken for
  // credentials or a port. Without a slash the whole rest is the authority and the path becomes
  // "/".
  const size_t slash = Url.find('/');
  std::string authority = Url.substr(0, slash);
  Target.Path = slash == std::string::npos ? "/" : Url.substr(slash);
  // The last "@" separates the host while the first ":" separates the password, so a password may
  // hold both: "bob:p@s:s@cam:8080" gives user "bob", password "p@s:s" and authority "cam:8080".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = authority.substr(0, at);
    authority.erase(0, at + 1);
    const size_t colon = userInfo.find(':');
    Target.UserName = userInfo.substr(0, colon);
    if (colon != std::string::npos) Target.Password = userInfo.substr(colon + 1);
  }
  const size_t colon = authority.rfind(':');
  Target.Host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    char* end = nullptr;
    // An empty port ("cam:") parses as 0 and fails the range check; "80x" fails because parsing
    // stops before the end of the text. On failure the target may already be partly filled.
    const long port = std::strtol(authority.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535) return false;
    Target.Port = static_cast<int>(port);
  }
  return !Target.Host.empty();
}

// Receives the reader's callbacks, prints them as they come and keeps the totals for the summary
// and the exit status. It can also end the event loop, once the picture limit is reached.
class TProbe : public TCamReaderOwner {
 public:
  bool Quiet = false;
  // 0 means no limit.
  int MaxPictures = 0;
  int Pictures = 0, Dropped = 0, Bad = 0, Errors = 0;
  int64_t Bytes = 0;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();

  void CamFrame(const TCamFrame& Frame) override {
    ++Pictures;
    // Dropped pictures add to the same byte total, so the summary's bytes/s covers both kinds
    // while its frames/s counts delivered ones only.
    Bytes += Frame.Length;
    if (!Quiet) {
      std::printf("picture %d: %d bytes, %dx%d", Pictures, Frame.Length, Frame.Width, Frame.Height);
      if (Frame.Image) std::printf(", decoded %dx%d", Frame.Image->Width(), Frame.Image->Height());
      std::printf("\n");
      std::fflush(stdout);
    }
    // Tests for "at least", so a picture delivered after the limit is still counted and merely
    // asks to quit again.
    if (MaxPictures > 0 && Pictures >= MaxPictures) QCoreApplication::quit();
  }
  void CamFrameDropped(const uint8_t*, int32_t Length) override {
    ++Dropped;
    Bytes += Length;
    if (!Quiet) std::printf("dropped: %d bytes\n", Length);
  }
  void CamPosted(unsigned Message, intptr_t WParam, intptr_t LParam) override {
    // Only a change of mode is printed; a repeated report matches neither branch.
    if (Message == WM_CAM_MODE && WParam != FMode) {
      FMode = static_cast<int>(WParam);
      std::printf("mode: %s\n", WParam == MULTI_JPEG ? "multipart stream (MULTI_JPEG)" : "single picture (SINGLE_JPEG)");
    } else if (Message == WM_CAM_ERROR) {
      ++Errors;
      // Relies on the picture-related codes lying together between these two constants. Such an
      // error counts in both totals, so "bad" is a subset of "errors".
      if (WParam >= CAM_ERR_NOT_JPEG && WParam <= CAM_ERR_DAMAGED_JPEG) ++Bad;
      std::printf("error %d: %s", static_cast<int>(WParam), Utf8(CamErrorLogText(static_cast<int>(WParam))).c_str());
      if (LParam != 0) std::printf(" (system error %d: %s)", static_cast<int>(LParam), std::strerror(static_cast<int>(LParam)));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  void PrintSummary() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    // The zero checks avoid a division by zero when no time has passed. With 50 pictures in 10 s
    // the rate is 5.00 frames/s.
    std::printf("summary: %d pictures, %d dropped, %d bad, %d errors, %.2f frames/s, %.0f bytes/s in %.1f s\n",
                Pictures, Dropped, Bad, Errors, seconds > 0 ? Pictures / seconds : 0.0,
                seconds > 0 ? Bytes / seconds : 0.0, seconds);
  }

 private:
  // The last mode printed; -1 lets a first report with any other value through.
  intptr_t FMode = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // Comes before the options are read, since Qt removes the arguments it recognises from argc and
  // argv. The notifier and timer below also need it.
  QCoreApplication app(argc, argv);
  THTTPInputThread reader(true);
  TProbe probe;
  std::string url, user, password, proxy, proxyUser, proxyPassword;
  bool haveUser = false, havePassword = false;
  double seconds = 0;
  int fitWidth = 0, fitHeight = 0;
  // The environment is read before the command line, so --password overwrites it. A variable that
  // is set counts even when empty, and then replaces a password from the URL.
  if (const char* env = std::getenv("CAMPROBE_PASSWORD")) password = env, havePassword = true;
  if (const char* env = std::getenv("CAMPROBE_PROXY_PASSWORD")) proxyPassword = env;
  TToolOptions line("camprobe", kUsage);
  line.Text("--user", [&](const std::string& Value) { user = Value, haveUser = true; });
  line.Secret("--password", [&](const std::string& Value) { password = Value, havePassword = true; });
  line.Text("--proxy", proxy);
  line.Text("--proxy-user", proxyUser);
  line.Secret("--proxy-password", proxyPassword);
  // Reader settings go to the reader as they are read.
  line.Text("--http-version", [&](const std::string& Version) { reader.SetHTTPVersion(Version); });
  line.Integer("--response-type", [&](int Type) { reader.SetResponseType(Type); });
  line.Integer("--frame-pause", [&](int Ms) { reader.SetFramePause(Ms); });
  line.Flag("--drop-frames", [&] { reader.SetDropFrames(true); });
  line.Flag("--decode", [&] { reader.SetDecodeFrames(true); });
  // Both numbers must be read and be positive: "640x480" yields two, "640" only one and is
  // refused.
  line.Valued("--fit", [&](const std::string& Size) {
    return (std::sscanf(Size.c_str(), "%dx%d", &fitWidth, &fitHeight) == 2 && fitWidth > 0 && fitHeight > 0) ||
           line.Complain("--fit wants WIDTHxHEIGHT");
  });
  line.Integer("--read-timeout", [&](int Ms) { reader.SetReadTimeout(Ms); });
  line.Integer("--pictures", probe.MaxPictures);
  line.Number("--seconds", seconds);
  line.Flag("--quiet", [&] { probe.Quiet = true; });
  line.Positional([&](const std::string& Arg) {
    if (!url.empty()) return line.Complain("one URL only");
    url = Arg;
    return true;
  });
  // Tests whether there is an exit status, not its value, so a status of 0 ends the program here
  // as well.
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  TTarget target;
  if (url.empty() || !ParseUrl(url, target)) {
    line.Complain("give a camera address as http://host[:port]/path (see --help)");
    return kToolUsageExit;
  }
  // A password inside the URL leaves the command line as other programs show it.
  if (!target.Password.empty()) {
    for (int i = 1; i < argc; ++i) {
      if (url != argv[i]) continue;
      const size_t at = url.rfind('@', url.find('/', 7));
      const size_t colon = url.find(':', 7);
      std::fill(argv[i] + colon + 1, argv[i] + at, 'x');
    }
  }
  // Explicit settings win over the URL. The flags, unlike a test for empty text, let --user ""
  // remove a user name given in the URL, which also turns Basic authorisation off below.
  if (haveUser) target.UserName = user;
  if (havePassword) target.Password = password;
  reader.SetHost(target.Host);
  reader.SetPort(target.Port);
  reader.SetPath(target.Path);
  reader.SetBasicAuthorization(!target.UserName.empty());
  reader.SetUserName(target.UserName);
  reader.SetPassword(target.Password);
  if (!proxy.empty()) {
    const size_t colon = proxy.rfind(':');
    // A missing colon or a port without digits gives 0, which the range check refuses. The last
    // colon splits, so "gate:3128" becomes host "gate" and port 3128.
    const int proxyPort = colon == std::string::npos ? 0 : std::atoi(proxy.c_str() + colon + 1);
    // A host never holds "@": credentials there would be echoed below.
    if (colon == std::string::npos || proxyPort <= 0 || proxyPort > 65535 || proxy.find('@') != std::string::npos) {
      line.Complain("--proxy wants HOST:PORT (credentials go to --proxy-user and --proxy-password)");
      return kToolUsageExit;
    }
    reader.SetUseProxy(true);
    reader.SetProxyHost(proxy.substr(0, colon));
    reader.SetProxyPort(proxyPort);
    reader.SetProxyBasicAuthorization(!proxyUser.empty());
    reader.SetProxyUserName(proxyUser);
    reader.SetProxyPassword(proxyPassword);
  }
  // The width alone is tested because --fit accepts only a pair of positive numbers.
  if (fitWidth > 0) {
    reader.SetFitToWindow(true);
    reader.SetTargetWidth(fitWidth);
    reader.SetTargetHeight(fitHeight);
  }
  reader.SetOwnerWindow(&probe);

  // Ctrl+C and SIGTERM end the probe with its summary.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
  }
  // Whole milliseconds, so 2.5 becomes 2500. At 0 no timer is set, and the run lasts until the
  // picture limit or a signal.
  if (seconds > 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [] { QCoreApplication::quit(); });

  // The temporary proxy text lives until printf returns, so its c_str() remains valid for the
  // call.
  std::printf("camprobe: reading http://%s:%d%s%s%s\n", target.Host.c_str(), target.Port, target.Path.c_str(),
              target.UserName.empty() ? "" : " with Basic authorisation",
              proxy.empty() ? "" : (" through proxy " + proxy).c_str());
  std::fflush(stdout);
  // Reset here so that the time spent on options and setup does not lower the rates.
  probe.Started = std::chrono::steady_clock::now();
  reader.Start();
  app.exec();
  // The reader was given a pointer to probe, which is declared later and so destroyed first; the
  // reader has to be stopped before main() returns.
  reader.Stop();
  probe.PrintSummary();
  // Delivered pictures alone decide the status: errors along the way do not turn a 0 into a 1.
  return probe.Pictures > 0 ? 0 : 1;
}
