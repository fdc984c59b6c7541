#include "ClosedPort.h"
#include "LogCapture.h"
#include "ReaderFixture.h"

#include <QCoreApplication>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace readertest {
namespace {

using camsim::TCamSimOptions;
using camsim::TFault;
using camsim::TServeMode;

// ---------------------------------------------------------------------------
// The request text.

TEST(ReaderRequest, TextsAreExactDirectAndThroughAProxy) {
  struct TCase {
    const char* Name;
    bool UseProxy, Basic, ProxyBasic;
    const char* User;
    const char* Password;
    const char* Expected;
  } cases[] = {
      {"direct, no credentials", false, false, false, "", "",
       "GET /video.cgi HTTP/1.0\r\nHost: 192.168.0.20:80\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n"
       "Connection: close\r\n\r\n"},
      {"through a proxy", true, false, false, "", "",
       "GET http://192.168.0.20:80/video.cgi HTTP/1.0\r\nHost: 192.168.0.20:80\r\nUser-Agent: Mozilla/5.0\r\n"
       "Accept: */*\r\nConnection: close\r\n\r\n"},
      {"user with an empty password", false, true, false, "admin", "",
       "GET /video.cgi HTTP/1.0\r\nHost: 192.168.0.20:80\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n"
       "Connection: close\r\nAuthorization: Basic YWRtaW46\r\n\r\n"},
      {"direct never sends the proxy's credentials", false, false, true, "", "",
       "GET /video.cgi HTTP/1.0\r\nHost: 192.168.0.20:80\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n"
       "Connection: close\r\n\r\n"},
      {"both authorisations through a proxy", true, true, true, "u", "p",
       "GET http://192.168.0.20:80/video.cgi HTTP/1.0\r\nHost: 192.168.0.20:80\r\nUser-Agent: Mozilla/5.0\r\n"
       "Accept: */*\r\nConnection: close\r\nAuthorization: Basic dTpw\r\n"
       "Proxy-Authorization: Basic cHJveHk6c2VjcmV0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    THTTPInputThread reader;
    reader.SetHost("192.168.0.20");
    reader.SetPort(80);
    reader.SetPath("/video.cgi");
    reader.SetHTTPVersion("1.0");
    reader.SetUseProxy(c.UseProxy);
    reader.SetProxyHost("10.0.0.1");
    reader.SetProxyPort(3128);
    reader.SetBasicAuthorization(c.Basic);
    reader.SetUserName(c.User);
    reader.SetPassword(c.Password);
    reader.SetProxyBasicAuthorization(c.ProxyBasic);
    reader.SetProxyUserName("proxy");
    reader.SetProxyPassword("secret");
    EXPECT_EQ(reader.BuildRequestText(), c.Expected) << c.Name;
  }
}

TEST(ReaderRequest, LongCredentialsStayOnOneLine) {
  THTTPInputThread reader;
  reader.SetBasicAuthorization(true);
  reader.SetUserName(std::string(100, 'u'));
  reader.SetPassword(std::string(100, 'p'));
  const std::string text = reader.BuildRequestText();
  const size_t start = text.find("Authorization: Basic ");
  ASSERT_NE(start, std::string::npos);
  const size_t end = text.find("\r\n", start);
  EXPECT_EQ(end - start, 21u + 268u);  // 201 bytes give 268 Base64 characters, unbroken
}

TEST_F(ReaderTest, SendsItsRequestOnTheWireAndPassesBasicAuthorisation) {
  TCamSimOptions options;
  options.UserName = "admin";
  options.Password = "";
  StartSim(options);
  Reader->SetBasicAuthorization(true);
  Reader->SetUserName("admin");
  Reader->SetHTTPVersion("1.1");
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(2));
  ASSERT_FALSE(Sim->Requests().empty());
  EXPECT_EQ(Sim->Requests()[0], "GET /video.cgi HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Sim->Port()) +
                                    "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: close\r\n"
                                    "Authorization: Basic YWRtaW46\r\n\r\n");
  EXPECT_TRUE(Owner.Errors.empty());
  // A cycle opens with the single mode, then the mode found in the header, then pictures.
  const std::vector<unsigned> opening(Owner.Messages.begin(), Owner.Messages.begin() + 3);
  EXPECT_EQ(opening, (std::vector<unsigned>{WM_CAM_MODE, WM_CAM_MODE, WM_CAM_FRAME}));
  EXPECT_EQ(Owner.Modes, (std::vector<int>{SINGLE_JPEG, MULTI_JPEG}));
}

TEST_F(ReaderTest, ReadsThroughAProxyWithProxyAuthorisation) {
  StartSim({});  // the camera
  TCamSimOptions proxyOptions;
  proxyOptions.Mode = TServeMode::Proxy;
  proxyOptions.ProxyUserName = "proxy";
  proxyOptions.ProxyPassword = "secret";
  camsim::TCamSim proxy(proxyOptions);
  ASSERT_TRUE(proxy.Start());
  Reader->SetUseProxy(true);
  Reader->SetProxyHost("127.0.0.1");
  Reader->SetProxyPort(proxy.Port());
  Reader->SetProxyBasicAuthorization(true);
  Reader->SetProxyUserName("proxy");
  Reader->SetProxyPassword("secret");
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(2));
  Reader->Stop();
  const std::string atProxy = proxy.Requests().at(0);
  const std::string camera = "127.0.0.1:" + std::to_string(Sim->Port());
  EXPECT_EQ(atProxy, "GET http://" + camera + "/video.cgi HTTP/1.0\r\nHost: " + camera +
                         "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: close\r\n"
                         "Proxy-Authorization: Basic cHJveHk6c2VjcmV0\r\n\r\n");
  EXPECT_EQ(Sim->Requests().at(0).find("Proxy-Authorization"), std::string::npos);  // the proxy keeps it
  EXPECT_TRUE(IsSimPicture(Owner.Frames[0].Bytes));
  proxy.Stop();
}

// ---------------------------------------------------------------------------
// Cutting pictures out of the reply.

TEST_F(ReaderTest, CutsEveryKindOfStreamIncludingPiecesSplitAcrossReads) {
  struct TCase {
    const char* Name;
    TServeMode Mode;
    int ResponseType;
    bool ContentLength, Quoted;
    int WriteChunk;
    int Mode_;             // expected last mode
    const char* Tail;      // bytes the reader keeps behind each picture
  } cases[] = {
      {"multipart, lengths", TServeMode::Multipart, 1, true, false, 0, MULTI_JPEG, ""},
      {"multipart, lengths, quoted, in small pieces", TServeMode::Multipart, 1, true, true, 97, MULTI_JPEG, ""},
      {"multipart, no lengths", TServeMode::Multipart, 1, false, false, 0, MULTI_JPEG, "\r\n--"},
      {"multipart, no lengths, in small pieces", TServeMode::Multipart, 1, false, true, 61, MULTI_JPEG, "\r\n--"},
      {"single, length", TServeMode::Single, 1, true, false, 0, SINGLE_JPEG, ""},
      {"single, read to the close, in pieces", TServeMode::Single, 1, false, false, 333, SINGLE_JPEG, ""},
      {"raw scan of a multipart stream", TServeMode::Multipart, 2, true, false, 0, SINGLE_JPEG, ""},
      {"raw scan, markers split across reads", TServeMode::Raw, 2, false, false, 1, SINGLE_JPEG, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCamSimOptions options;
    options.Mode = c.Mode;
    options.ContentLength = c.ContentLength;
    options.QuotedBoundary = c.Quoted;
    options.WriteChunk = c.WriteChunk;
    options.WriteGapMs = 1;
    options.Fps = c.WriteChunk == 1 ? 0 : 50;
    options.Width = 64;
    options.Height = 48;
    Owner = TRecordingOwner();
    StartSim(options);
    Reader->SetResponseType(c.ResponseType);
    Reader->Start();
    EXPECT_TRUE(WaitForFrames(3));
    Reader->Stop();
    QCoreApplication::processEvents();
    for (const auto& frame : Owner.Frames) {
      EXPECT_TRUE(IsSimPicture(frame.Bytes, c.Tail)) << frame.Bytes.size();
      EXPECT_EQ(frame.Width, 64);
      EXPECT_EQ(frame.Height, 48);
      EXPECT_EQ(frame.ImageWidth, -1);
    }
    EXPECT_TRUE(Owner.Errors.empty()) << Owner.Errors.front();
    ASSERT_FALSE(Owner.Modes.empty());
    EXPECT_EQ(Owner.Modes.front(), SINGLE_JPEG);
    EXPECT_EQ(Owner.Modes.back(), c.Mode_);
    Reader.reset();
    Sim.reset();
  }
}

// Replies scripted byte for byte: each case is one reply (pieces written apart),
// and either the pictures it must yield or the error code it must raise.
TEST_F(ReaderTest, ParsesTheEdgeCasesOfRepliesAndParts) {
  const std::string picture = camsim::MakePictures(32, 24, 70, 1)[0];
  const std::string longBoundary(70, 'b');
  struct TCase {
    const char* Name;
    std::vector<std::string> Reply;
    size_t Frames;        // pictures expected (their bytes: picture + Tail)
    const char* Tail;
    int Error;            // first error code expected, 0 for none
  } cases[] = {
      {"Content-length without a space counts as no length", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-length:10\r\n\r\n", picture}, 1, "", 0},
      {"Content-length with spaces counts", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-length:   10\r\n\r\n", picture}, 0, "", 114},
      {"Content-length of 2^31 is no length", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 2147483648\r\n\r\n", picture}, 1, "", 0},
      {"status 401", {"HTTP/1.1 401 Unauthorized\r\n\r\n"}, 0, "", 100},
      {"status 404", {"HTTP/1.0 404 Not Found\r\nContent-Type: image/jpeg\r\n\r\n"}, 0, "", 109},
      {"no status line", {"Server: x\r\nContent-Type: image/jpeg\r\n\r\n", picture}, 0, "", 109},
      {"empty media type", {"HTTP/1.0 200 OK\r\n\r\n", picture}, 0, "", 110},
      {"multipart without boundary", {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n"}, 0, "", 111},
      {"part without a media type", {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n--b\r\nContent-Length: 5\r\n\r\n", picture}, 0, "", 110},
      {"body that is no JPEG", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\nGIF89a......"}, 0, "", 112},
      {"line breaks behind a single picture", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", picture + "\r\n\r\n"}, 1, "", 113},
      {"boundary that begins with dashes", {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myb\r\n\r\n", "--myb\r\nContent-Type: image/jpeg\r\n\r\n", picture + "\r\n--myb\r\nContent-Type: image/jpeg\r\n\r\n" + picture + "\r\n--myb\r\n"}, 2, "\r\n", 0},
      {"unquoted boundary keeps further parameters", {"HTTP/1.0 200 OK\r\nContent-Type: multipart/mixed; boundary=abc; x=y\r\n\r\n", "--abc; x=y\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" + picture + "\r\n"}, 1, "", 0},
      {"a boundary longer than 61 characters", {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"" + longBoundary + "\"\r\n\r\n", "--" + longBoundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + picture + "\r\n--" + longBoundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + picture + "\r\n--" + longBoundary + "\r\n"}, 2, "\r\n--", 0},
      {"header lines and terminator split across reads", {"HTTP/1.0 200 OK\r", "\nContent-Type: multipart/x-mixed-replace; boundary=q\r\n\r", "\n--q\r\nContent-", "Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r", "\n" + picture.substr(0, 10), picture.substr(10) + "\r\n"}, 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCamSimOptions options;
    options.Script = c.Reply;
    options.WriteGapMs = 3;
    Owner = TRecordingOwner();
    StartSim(options);
    Reader->Start();
    // Every case ends its cycle; the second connection shows the reader went on.
    EXPECT_TRUE(WaitForConnections(2));
    EXPECT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.size() >= c.Frames; }));
    Reader->Stop();
    QCoreApplication::processEvents();
    ASSERT_GE(Owner.Frames.size(), c.Frames);
    for (size_t i = 0; i < c.Frames; ++i) EXPECT_EQ(Owner.Frames[i].Bytes, picture + c.Tail) << i;
    if (c.Error) {
      ASSERT_FALSE(Owner.Errors.empty());
      EXPECT_EQ(Owner.Errors.front(), c.Error);
      EXPECT_EQ(Owner.ErrorParams.front(), 0);  // reply errors carry no system error
    } else {
      EXPECT_TRUE(Owner.Errors.empty()) << Owner.Errors.front();
    }
    Reader.reset();
    Sim.reset();
  }
}

TEST_F(ReaderTest, CameraFaultsRaiseTheirCodesAndTheReaderReconnects) {
  struct TCase {
    const char* Name;
    TServeMode Mode;
    TFault Fault;
    int Error;
    bool EndsCycle;  // a damaged picture in a stream only costs that picture
  } cases[] = {
      {"wrong status", TServeMode::Multipart, TFault::WrongStatus, 109, true},
      {"wrong media type of the reply", TServeMode::Single, TFault::WrongMediaType, 110, true},
      {"wrong media type of a part", TServeMode::Multipart, TFault::WrongMediaType, 110, true},
      {"missing boundary", TServeMode::Multipart, TFault::MissingBoundary, 111, true},
      {"garbage instead of a picture", TServeMode::Multipart, TFault::Garbage, 112, true},
      {"truncated picture in a stream", TServeMode::Multipart, TFault::Truncated, 114, false},
      {"truncated single picture", TServeMode::Single, TFault::Truncated, 114, true},
      {"line breaks behind a single picture", TServeMode::Single, TFault::TrailingBreaks, 113, true},
      {"stalled stream", TServeMode::Multipart, TFault::Stall, 105, true},
      {"picture beyond the buffer limit ends the cycle silently", TServeMode::Multipart, TFault::Oversized, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCamSimOptions options;
    options.Mode = c.Mode;
    options.Fault = c.Fault;
    options.Fps = 100;
    Owner = TRecordingOwner();
    StartSim(options);
    Reader->SetReadTimeout(c.Error == 105 ? 100 : 5000);  // short only where the time-out is the point
    Reader->Start();
    if (c.Error) {
      EXPECT_TRUE(WaitForError(c.Error));
    }
    if (c.EndsCycle) {
      EXPECT_TRUE(WaitForConnections(2));
      EXPECT_TRUE(kxtest::WaitFor([&] { return Owner.Disconnects >= 1; }));
    } else {
      EXPECT_TRUE(kxtest::WaitFor([&] { return Owner.Errors.size() >= 3; }));
      EXPECT_EQ(Sim->Connections(), 1);
    }
    Reader->Stop();
    QCoreApplication::processEvents();
    if (c.Error) {
      EXPECT_EQ(Owner.Errors.front(), c.Error);
    } else {
      EXPECT_TRUE(Owner.Errors.empty()) << Owner.Errors.front();
      EXPECT_TRUE(Owner.Frames.empty());
    }
    Reader.reset();
    Sim.reset();
  }
}

// A picture whose header claims more than any image takes (found by fuzzing:
// 138 bytes of progressive JPEG claiming 16384 x 16384, which once cost 2.3 GB
// to decode) is refused by its header with 114; the reader goes on with the
// next picture.
TEST_F(ReaderTest, APictureClaimingAHugeSizeIsRefusedWith114AndTheNextPictureFollows) {
  std::string reply = kxtest::ReadTestData("findings/camera-reply-huge-progressive.bin");
  reply.erase(0, reply.find("HTTP/"));  // the fuzzer's own setting bytes come first
  ASSERT_EQ(reply.rfind("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n", 0), 0u);
  const std::string huge = reply.substr(reply.find("\xFF\xD8"));
  const std::string picture = camsim::MakePictures(32, 24, 70, 1)[0];
  auto part = [](const std::string& Jpeg) {
    return "--b\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(Jpeg.size()) +
           "\r\n\r\n" + Jpeg + "\r\n";
  };
  TCamSimOptions options;
  options.Script = {reply};
  StartSim(options);
  Reader->SetDecodeFrames(true);
  const long long peak = kxtest::PeakResidentBytes();
  Reader->Start();
  ASSERT_TRUE(WaitForError(CAM_ERR_DAMAGED_JPEG));
  // In a stream the same picture costs only itself.
  options.Script = {"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n",
                    part(huge) + part(picture) + "--b\r\n"};
  Sim->SetOptions(options);
  ASSERT_TRUE(WaitForFrames(1));
  Reader->Stop();
  QCoreApplication::processEvents();
  EXPECT_LT(kxtest::PeakResidentBytes() - peak, 64LL << 20);
  EXPECT_GE(Owner.Errors.size(), 2u);
  for (int error : Owner.Errors) EXPECT_EQ(error, CAM_ERR_DAMAGED_JPEG);
  for (const auto& frame : Owner.Frames) {
    EXPECT_EQ(frame.Bytes, picture);
    EXPECT_EQ(frame.Width, 32);
    EXPECT_EQ(frame.ImageWidth, 32);
  }
}

TEST_F(ReaderTest, MissingCredentialsGive100OnEveryAttempt) {
  TCamSimOptions options;
  options.UserName = "admin";
  options.Password = "pw";
  StartSim(options);
  Reader->Start();
  EXPECT_TRUE(kxtest::WaitFor([&] { return std::count(Owner.Errors.begin(), Owner.Errors.end(), 100) >= 3; }));
  EXPECT_TRUE(Owner.Frames.empty());
  // Each failed cycle waits the short retry, not the connect retry.
  EXPECT_TRUE(Reader->Waited(5));
  EXPECT_FALSE(Reader->Waited(1000));
}

// Hostile replies: never a crash, never more than the buffer limit, always an
// end of the cycle and a new connection.
TEST_F(ReaderTest, HostileRepliesEndTheCycleWithinTheBufferLimit) {
  const std::string endlessHeader = "HTTP/1.0 200 OK\r\n" + std::string(3 * 1024 * 1024, 'x');
  std::string binary(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<std::string> manyHeaderReads{"HTTP/1.0 200 OK\r\n"};
  for (int i = 0; i < 30; ++i) manyHeaderReads.push_back("X-Pad: " + std::to_string(i) + "\r\n");
  struct TCase {
    const char* Name;
    std::vector<std::string> Reply;
    int GapMs;
    bool MayTimeOut;  // garbage with line breaks is consumed line by line, then the camera is silent
  } cases[] = {
      {"a header line without end", {endlessHeader}, 1, false},
      {"binary garbage", {binary}, 1, true},
      {"a header still incomplete after eleven reads", manyHeaderReads, 15, false},
      {"an endless run of line breaks", {"HTTP/1.0 200 OK\r\n", std::string(3 * 1024 * 1024, '\n')}, 1, false},
      {"a picture beyond the buffer limit", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8", std::string(3 * 1024 * 1024, 'j')}, 1, false},
      {"a declared length beyond the buffer limit", {"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 2147483647\r\n\r\n\xFF\xD8", std::string(3 * 1024 * 1024, 'j')}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCamSimOptions options;
    options.Script = c.Reply;
    options.WriteGapMs = c.GapMs;
    options.HoldAfterScript = true;  // the reader, not the camera, must end it
    Owner = TRecordingOwner();
    StartSim(options);
    Reader->SetReadTimeout(3000);
    Reader->Start();
    EXPECT_TRUE(WaitForConnections(2));
    Reader->Stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Owner.Frames.empty());
    if (!c.MayTimeOut) {
      EXPECT_TRUE(std::find(Owner.Errors.begin(), Owner.Errors.end(), 105) == Owner.Errors.end());
    }
    Reader.reset();
    Sim.reset();
  }
}

TEST_F(ReaderTest, ReconnectsAfterAConnectionCutMidPicture) {
  TCamSimOptions options;
  options.Fault = TFault::CutMidPicture;
  options.PicturesPerConnection = 2;
  options.Fps = 0;
  options.ContentLength = false;
  StartSim(options);
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Sim->Connections() >= 3 && Owner.Frames.size() >= 5; }));
  Reader->Stop();
  QCoreApplication::processEvents();
  // The cut halves never reach the owner as pictures.
  for (const auto& frame : Owner.Frames) EXPECT_TRUE(IsSimPicture(frame.Bytes, "\r\n--"));
  EXPECT_GE(Owner.Disconnects, 2);
  // Every disconnect is announced by the close routine's start.
  for (size_t i = 0; i < Owner.Messages.size(); ++i) {
    if (Owner.Messages[i] != WM_CAM_DISCONNECTED) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(Owner.Messages[i - 1], WM_CAM_CLOSING);
  }
}

TEST_F(ReaderTest, AFailedConnectIsRetriedSilentlyAfterTheConnectWait) {
  StartSim({});
  Sim->Stop();
  const kxtest::TClosedPort closed;
  ASSERT_NE(closed.Port(), 0);
  Reader->SetPort(closed.Port());
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Closings >= 3; }));
  Reader->Stop();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Owner.Errors.empty());
  EXPECT_TRUE(Reader->Waited(1000));
}

// ---------------------------------------------------------------------------
// Decoding and the live settings.

TEST_F(ReaderTest, DecodesAndScalesInTheReaderAndTakesLiveSettings) {
  TCamSimOptions options;
  options.Fps = 100;
  StartSim(options);
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(Owner.Frames.back().ImageWidth, -1);

  Reader->SetDecodeFrames(true);  // the picture's own size: no scaled copy
  Reader->SetFitToWindow(true);
  Reader->SetTargetWidth(320);
  Reader->SetTargetHeight(240);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.back().ImageWidth == 320; }));
  EXPECT_EQ(Owner.Frames.back().ImageHeight, 240);

  Reader->SetTargetWidth(100);
  Reader->SetTargetHeight(50);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.back().ImageWidth == 100; }));
  EXPECT_EQ(Owner.Frames.back().ImageHeight, 50);
  EXPECT_EQ(Owner.Frames.back().Width, 320);  // the JPEG's own size

  // Exactly half the picture: decoded at half the scale, with no scaled copy.
  Reader->SetTargetWidth(160);
  Reader->SetTargetHeight(120);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.back().ImageWidth == 160; }));
  EXPECT_EQ(Owner.Frames.back().ImageHeight, 120);

  // A target no picture may be made at (a window size from a damaged camera
  // file): the picture at its own size, not an empty or an old one.
  Reader->SetTargetWidth(100000);
  Reader->SetTargetHeight(100000);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.back().ImageWidth == 320; }));
  EXPECT_EQ(Owner.Frames.back().ImageHeight, 240);

  Reader->SetFitToWindow(false);
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.Frames.back().ImageWidth == 320; }));
  EXPECT_EQ(Sim->Connections(), 1);
}

TEST_F(ReaderTest, EachPictureCarriesTheTimeItsLastByteWasRead) {
  TCamSimOptions options;
  options.Fps = 100;
  StartSim(options);
  const auto started = std::chrono::steady_clock::now();
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(3));
  for (size_t i = 0; i < 3; ++i) {
    const readertest::TSeenFrame& frame = Owner.Frames[i];
    EXPECT_GE(frame.Arrival, started) << i;
    EXPECT_LE(frame.Arrival, frame.Delivered) << i;
    if (i > 0) EXPECT_GE(frame.Arrival, Owner.Frames[i - 1].Arrival) << i;
  }
}

// ---------------------------------------------------------------------------
// The frame pause, on the reader's virtual clock.

TEST_F(ReaderTest, FramePauseWithoutDropFramesSleepsOutTheRestAndDiscardsThePicture) {
  TCamSimOptions options;
  options.Fps = 0;
  StartSim(options);
  Reader->VirtualClock = true;
  Reader->SetFramePause(1000);
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(3));
  Reader->Stop();
  QCoreApplication::processEvents();
  // The clock moves only by the reader's sleeps: every early picture costs one
  // sleep of the full pause and is thrown away, the next one is delivered.
  EXPECT_TRUE(Owner.DroppedPictures.empty());
  const auto waits = Reader->Waits();
  EXPECT_GE(std::count(waits.begin(), waits.end(), 1000), 3);
  EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](int w) { return w != 1000 && w != 5; }), 0);
  EXPECT_LE(Owner.Frames.size(), static_cast<size_t>(std::count(waits.begin(), waits.end(), 1000)));
}

TEST_F(ReaderTest, FramePauseWithDropFramesHandsEarlyPicturesOverAsDropped) {
  TCamSimOptions options;
  options.Fps = 200;
  StartSim(options);
  Reader->VirtualClock = true;
  Reader->SetFramePause(1000);
  Reader->SetDropFrames(true);
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.DroppedPictures.size() >= 5; }));
  EXPECT_TRUE(Owner.Frames.empty());
  EXPECT_TRUE(IsSimPicture(Owner.DroppedPictures[0]));
  Reader->Clock += 1000;  // the pause is over: the next picture is delivered
  ASSERT_TRUE(WaitForFrames(1));
  const size_t dropped = Owner.DroppedPictures.size();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Owner.DroppedPictures.size() > dropped + 2; }));
  EXPECT_EQ(Owner.Frames.size(), 1u);
  EXPECT_FALSE(Reader->Waited(1000));  // dropping never sleeps
}

// ---------------------------------------------------------------------------
// Stopping from the owner's thread.

TEST_F(ReaderTest, StopWhileAFrameHandOffIsInFlightDeliversNothingMore) {
  TCamSimOptions options;
  options.Fps = 0;
  StartSim(options);
  Reader->Start();
  // Without running the event loop, wait until the reader is blocked handing a
  // picture over, then stop it from this (the owner's) thread.
  ASSERT_TRUE(kxtest::SpinUntil([&] { return Reader->PendingHandoffs() == 1; }));
  Reader->Stop();
  EXPECT_TRUE(Reader->Finished());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Owner.Frames.empty());
}

// Every message goes to the owner set when it runs on the owner's thread: an
// owner replaced while the frame hand-off (and the mode posts before it) were
// queued never hears of them.
TEST_F(ReaderTest, MessagesQueuedBeforeTheOwnerIsReplacedGoToTheNewOwner) {
  StartSim({});
  Reader->Start();
  // No event loop runs here, so what the reader hands over stays queued.
  ASSERT_TRUE(kxtest::SpinUntil([&] { return Reader->PendingHandoffs() == 1; }));
  TRecordingOwner replacement;
  Reader->SetOwnerWindow(&replacement);
  ASSERT_TRUE(kxtest::WaitFor([&] { return replacement.Frames.size() >= 2; }));
  Reader->Stop();
  EXPECT_TRUE(Owner.Messages.empty()) << "the replaced owner was sent a message";
  EXPECT_EQ(replacement.Modes, (std::vector<int>{SINGLE_JPEG, MULTI_JPEG}));
  EXPECT_TRUE(IsSimPicture(replacement.Frames[0].Bytes));
}

// A failure inside a cycle costs that cycle only: it is logged, the
// connection is closed, and the next cycle delivers pictures again.
TEST_F(ReaderTest, AFailedCycleIsLoggedAndTheReaderReconnects) {
  kxtest::TLogCapture log;
  StartSim({});
  Reader->FailingClockRead = 2;  // the first picture's frame-pause check
  Reader->Start();
  ASSERT_TRUE(WaitForFrames(1));
  Reader->Stop();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Frame reader: clock failed"});
  EXPECT_EQ(Sim->Connections(), 2);
  EXPECT_EQ(Owner.Disconnects, 1);
}

TEST_F(ReaderTest, StopWhileConnectingEndsTheThread) {
  // A listener whose queue is full: further connection attempts stay pending.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  StartSim({});
  Reader->SetPort(ntohs(address.sin_port));
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Reader->Waited(50); }));  // polling the connect
  Reader->ShutdownSocket();
  Reader->Terminate();
  EXPECT_TRUE(kxtest::WaitFor([&] { return Reader->Finished(); }));
  Reader->WaitFor();
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(ReaderTest, ShuttingTheSocketDownWakesAReaderWaitingOnASilentCamera) {
  TCamSimOptions options;
  options.Fault = TFault::Silent;
  StartSim(options);
  Reader->SetReadTimeout(60000);
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Sim->Requests().size() == 1; }));
  // The reader now blocks in its wait for data; the owner's shutdown wakes it,
  // it closes, and it connects again long before its read time-out.
  Reader->ShutdownSocket();
  ASSERT_TRUE(WaitForConnections(2));
  ASSERT_TRUE(kxtest::WaitFor([&] { return Sim->Requests().size() == 2; }));
  Reader->ShutdownSocket();
  Reader->Terminate();
  EXPECT_TRUE(kxtest::WaitFor([&] { return Reader->Finished(); }));
  Reader->WaitFor();
  EXPECT_TRUE(std::find(Owner.Errors.begin(), Owner.Errors.end(), 105) == Owner.Errors.end());
}

TEST_F(ReaderTest, StopWhileSleepingOutAFramePauseEndsTheThread) {
  TCamSimOptions options;
  options.Fps = 100;
  StartSim(options);
  Reader->LongestRealWait = 600000;  // really sleep the pause
  Reader->SetFramePause(600000);
  Reader->Start();
  ASSERT_TRUE(kxtest::WaitFor([&] { return !Reader->Waits().empty(); }));
  Reader->Terminate();
  EXPECT_TRUE(kxtest::WaitFor([&] { return Reader->Finished(); }));
  Reader->WaitFor();
  EXPECT_TRUE(Owner.Frames.empty());
}

}  // namespace
}  // namespace readertest

namespace readertest {
namespace {

// A camera that runs far ahead of a busy owner fills the socket's receive
// queue with megabytes; the reader must take them a chunk at a time instead of
// counting them against its limit for one picture.
TEST_F(ReaderTest, AFastCameraAheadOfABusyOwnerKeepsItsConnection) {
  TCamSimOptions options;
  options.Fps = 0;
  options.Width = 640;
  options.Height = 480;
  StartSim(options);
  Reader->Start();
  // Reading at full speed for a while lets the system grow the receive queue.
  ASSERT_TRUE(WaitForFrames(400));
  const size_t pictureBytes = Sim->Pictures()[0].size();
  const int backlog = static_cast<int>(3 * 1024 * 1024 / pictureBytes) + 1;
  // Busy owner: no events run until the camera is 3 MiB ahead of it.
  const int delivered = static_cast<int>(Owner.Frames.size());
  ASSERT_TRUE(kxtest::SpinUntil([&] { return Sim->PicturesSent() >= delivered + backlog; }))
      << Sim->PicturesSent() << " sent, " << delivered << " delivered";
  ASSERT_TRUE(WaitForFrames(static_cast<size_t>(delivered + backlog)));
  EXPECT_EQ(Sim->Connections(), 1);
  EXPECT_EQ(Owner.Disconnects, 0);
}

}  // namespace
}  // namespace readertest

namespace readertest {
namespace {

// A request far larger than the socket buffers, which the camera stops reading
// and resets: the send fails.
TEST_F(ReaderTest, AFailedSendPosts104ClosesThriceAndWaitsTheConnectWait) {
  StartSim({});
  Reader->SetPath("/" + std::string(8 * 1024 * 1024, 'p'));
  Reader->Start();
  ASSERT_TRUE(WaitForError(104));
  ASSERT_TRUE(kxtest::WaitFor([&] { return Reader->Waited(1000) && Owner.Closings >= 3; }));
  Reader->Stop();
  QCoreApplication::processEvents();
  EXPECT_NE(Owner.ErrorParams.front(), 0);  // the system's error
  const auto error = std::find(Owner.Messages.begin(), Owner.Messages.end(), WM_CAM_ERROR);
  ASSERT_GE(Owner.Messages.end() - error, 5);
  const std::vector<unsigned> after(error + 1, error + 5);
  EXPECT_EQ(after, (std::vector<unsigned>{WM_CAM_CLOSING, WM_CAM_DISCONNECTED, WM_CAM_CLOSING, WM_CAM_CLOSING}));
  EXPECT_TRUE(Owner.Frames.empty());
}

}  // namespace
}  // namespace readertest
