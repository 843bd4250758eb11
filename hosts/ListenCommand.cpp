// brisvane listen: a packet monitor for people debugging a console or a site. It
// runs the library's event-driven endpoint (CUpdateManager), serving on a port or
// connected to a peer, and prints one line for every packet the endpoint reads and
// for each of its own events. It sends nothing. It answers the endpoint's two
// message boxes itself and stops on SIGINT or SIGTERM.

#include <CLI/CLI.hpp>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "hosts/PortHolder.h"
#include "hosts/StopSignals.h"
#include "hosts/ShownText.h"
#include "module/Brisvane.h"
#include "platform/controls/ControlInput.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/Operator.h"

namespace hosts {

namespace {

constexpr UINT kMsgConnectionClosed = WM_APP + 2;
constexpr UINT kMsgEndpointFailed = WM_APP + 3;
constexpr UINT kMsgListening = WM_APP + 4;  // wParam: the port
constexpr UINT kMsgPacketRefused = WM_APP + 5;
constexpr UINT kMsgPeerJoined = WM_APP + 6;

struct ListenOptions {
  int port = -1;
  std::string connect;
};

struct Peer {
  std::string host;
  int port = 0;
};

// HOST:PORT, the port from 1 to 65535.
std::optional<Peer> parsePeer(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(digits);
  if (port < 1 || port > 65535) {
    return std::nullopt;
  }
  return Peer{text.substr(0, colon), port};
}

// One whole line at a time, also when the worker and the monitor's thread both write.
void writeLine(std::FILE* stream, const char* prefix, const char* format, va_list args) {
  static std::mutex lines;
  const std::lock_guard lock(lines);
  std::fputs(prefix, stream);
  std::vfprintf(stream, format, args);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// An event, on standard output.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(stdout, "listen: ", format, args);
  va_end(args);
}

// A failure that ends the monitor, on standard error.
__attribute__((format(printf, 1, 2))) void complain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(stderr, "brisvane listen: ", format, args);
  va_end(args);
}

const char* refusalText(long code) {
  switch (code) {
    case brisvane::kBadHeader: return "a short header, or block lengths that are negative, too long or both 0";
    case brisvane::kReceiveFailed: return "the connection failed or ended inside the packet";
    default: return "the read failed";
  }
}

// The endpoint, with a way to close its connection once its worker has ended: its
// own Close leaves the data socket open until the next run.
class MonitoredEndpoint : public CUpdateManager {
 public:
  // Ends the run and closes its connection: false when the worker did not end in time.
  bool endRun() {
    (void)Close();
    if (IsReady() == FALSE) {
      return false;
    }
    dataSocket.Close();
    return true;
  }
};

// The endpoint's message boxes ("OnAccepted..", "Connected..") say what the
// monitor prints anyway: each is answered at once, with OK.
class AnsweringOperator : public platform::Operator {
 public:
  int answerBox(const platform::MessageBoxRequest& box) override { return platform::declinedAnswer(box.style); }
  bool actOnDialog(HWND dialog) override {
    platform::cancelDialog(dialog);
    return true;
  }
};

// Prints what the endpoint's worker reports (on the worker), and tells the
// monitor's thread about the ends it acts on.
class PacketPrinter : public brisvane::EndpointObserver {
 public:
  explicit PacketPrinter(HWND monitor) : monitor_(monitor) {}

  void onEndpointEvent(const brisvane::EndpointEvent& event) override {
    using Kind = brisvane::EndpointEvent::Kind;
    const std::string peer = shownText(event.peer.View());
    switch (event.kind) {
      case Kind::Listening:
        say("listening on port %d", event.port);
        PostMessageA(monitor_, kMsgListening, static_cast<WPARAM>(event.port), 0);
        break;
      case Kind::ListenFailed:
        // The endpoint's code does not tell why; a listener found on the port does.
        complain("cannot listen on port %d (code %ld)%s", event.port, event.code,
                 event.port != 0 && someoneListensOn(event.port) ? ": another program listens on it" : "");
        PostMessageA(monitor_, kMsgEndpointFailed, 0, 0);
        break;
      case Kind::Accepted:
        say("accepted %s:%d", peer.c_str(), event.port);
        PostMessageA(monitor_, kMsgPeerJoined, 0, 0);
        break;
      case Kind::AcceptFailed:
        // The endpoint takes one peer at a time: a second one waits, unaccepted.
        say("a connection could not be accepted (socket error %ld%s)", event.code,
            event.code == WSAEINVAL ? ": a peer is connected already" : "");
        break;
      case Kind::Connected:
        say("connected to %s:%d", peer.c_str(), event.port);
        PostMessageA(monitor_, kMsgPeerJoined, 0, 0);
        break;
      case Kind::ConnectFailed:
        complain("cannot connect to %s:%d (socket error %ld)", peer.c_str(), event.port, event.code);
        PostMessageA(monitor_, kMsgEndpointFailed, 0, 0);
        break;
      case Kind::Reading: break;
      case Kind::PacketRead: say("packet %s", brisvane::describePacket(*event.packet).c_str()); break;
      case Kind::PacketRefused:
        // The endpoint refuses a header with both blocks empty, but it is a whole
        // packet, as a site takes it (a console's version request is one).
        if (event.packet != nullptr && event.code == brisvane::kBadHeader && event.packet->infoLength == 0 &&
            event.packet->dataLength == 0) {
          say("packet %s", brisvane::describePacket(*event.packet).c_str());
        } else {
          if (event.packet != nullptr) {
            say("packet %s refused (code %ld: %s)", brisvane::describeHeader(*event.packet).c_str(), event.code,
                refusalText(event.code));
          } else {
            say("packet refused (code %ld: %s)", event.code, refusalText(event.code));
          }
          // The endpoint waits on, but after a refused header the stream is out of
          // step with the packets: the monitor ends the connection.
          PostMessageA(monitor_, kMsgPacketRefused, 0, 0);
        }
        break;
      case Kind::SendWoken: break;
      case Kind::Closed:
        // The endpoint has closed both sockets before it reports this.
        PostMessageA(monitor_, kMsgConnectionClosed, 0, 0);
        break;
      case Kind::Ended: break;
    }
  }

 private:
  HWND monitor_;
};

// The monitor's thread: its window takes the stop signal and the endpoint's ends.
// Serving, a closed connection starts a new run, so that the next peer is seen too;
// connected, it ends the monitor.
class MonitorWindow : public CWnd {
 public:
  MonitorWindow(MonitoredEndpoint& endpoint, const ListenOptions& options) : endpoint_(endpoint), options_(options) {}

  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }
  [[nodiscard]] int exitCode() const { return exitCode_; }

 protected:
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&MonitorWindow::OnConnectionClosed>(kMsgConnectionClosed),
        msgmap::onMessage<&MonitorWindow::OnEndpointFailed>(kMsgEndpointFailed),
        msgmap::onMessage<&MonitorWindow::OnListening>(kMsgListening),
        msgmap::onMessage<&MonitorWindow::OnPacketRefused>(kMsgPacketRefused),
        msgmap::onMessage<&MonitorWindow::OnPeerJoined>(kMsgPeerJoined),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }

 private:
  LRESULT OnConnectionClosed(WPARAM, LPARAM) {
    endConnection();
    return 0;
  }
  LRESULT OnPacketRefused(WPARAM, LPARAM) {
    endConnection();
    return 0;
  }
  LRESULT OnPeerJoined(WPARAM, LPARAM) {
    connected_ = true;
    return 0;
  }
  // Said only once the socket is closed. Serving, the next run takes the next peer;
  // a close that comes after the monitor ended the connection itself finds the new
  // run's listening socket and changes nothing.
  void endConnection() {
    if (!connected_) {
      return;
    }
    connected_ = false;
    if (!endpoint_.endRun()) {
      complain("the endpoint is still busy with the last connection");
      exitCode_ = kExitFailure;
      PostQuitMessage(0);
      return;
    }
    say("connection closed");
    if (!options_.connect.empty()) {
      PostQuitMessage(0);
      return;
    }
    // The same port again, also when any free port was asked for.
    if (endpoint_.BeginServer(servedPort_) != brisvane::kOk) {
      complain("the endpoint is still busy with the last connection");
      exitCode_ = kExitFailure;
      PostQuitMessage(0);
    }
  }
  LRESULT OnListening(WPARAM port, LPARAM) {
    servedPort_ = static_cast<int>(port);
    return 0;
  }
  LRESULT OnEndpointFailed(WPARAM, LPARAM) {
    exitCode_ = kExitFailure;
    PostQuitMessage(0);
    return 0;
  }

  MonitoredEndpoint& endpoint_;
  const ListenOptions& options_;
  int servedPort_ = options_.port;
  bool connected_ = false;
  int exitCode_ = kExitOk;
};

int runListen(const ListenOptions& options) {
  const std::optional<Peer> peer = options.connect.empty() ? std::nullopt : parsePeer(options.connect);
  StopSignals::block();
  prepareHostProcess();
  platform::setOperator(std::make_shared<AnsweringOperator>());

  MonitoredEndpoint endpoint;
  MonitorWindow window(endpoint, options);
  if (!window.create()) {
    std::fprintf(stderr, "brisvane listen: the monitor's window cannot be created\n");
    return kExitFailure;
  }
  PacketPrinter printer(window.m_hWnd);
  endpoint.SetObserver(&printer);
  const StopSignals signals(GetCurrentThreadId());
  if (peer) {
    endpoint.ConnectTo(peer->host.c_str(), peer->port);
  } else {
    endpoint.BeginServer(options.port);
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  endpoint.Close();
  say("stopped");
  return window.exitCode();
}

}  // namespace

void addListenCommand(CLI::App& app) {
  auto options = std::make_shared<ListenOptions>();
  auto* listen = app.add_subcommand(
      "listen", "a packet monitor: serve on a port or connect to a peer, and print every packet that comes");
  auto* port = listen->add_option("--port", options->port,
                                  "Port to serve on: consoles connect here (0: any free port, shown in the first line)")
                   ->check(CLI::Range(0, 65535));
  const CLI::Validator hostAndPort(
      [](const std::string& text) {
        return parsePeer(text) ? std::string() : "wants HOST:PORT with a port from 1 to 65535, not \"" + text + "\"";
      },
      "HOST:PORT");
  auto* connect =
      listen->add_option("--connect", options->connect, "HOST:PORT to connect to, for example a site's 127.0.0.1:8083")
          ->check(hostAndPort);
  port->excludes(connect);
  listen->require_option(1);
  listen->footer(
      "One line for each packet read: its type (with its name where the library knows it), the info and data\n"
      "lengths, the info block as text (bytes that are not printable ASCII as \\xNN) and the first bytes of\n"
      "the data block in hex; and one line for each event: listening, accepted, connected, a packet refused\n"
      "with its code, connection closed. Nothing is sent. A refused packet leaves the stream out of step, so\n"
      "the monitor closes the connection after it. Serving, each console is shown in turn;\n"
      "connected, the monitor ends with the connection. It stops on SIGINT or SIGTERM.\n"
      "Exit status: 0 stopped, or the connection ended; 1 cannot listen or connect.");
  listen->callback([options] {
    const int code = runListen(*options);
    if (code != kExitOk) {
      throw CLI::RuntimeError(code);
    }
  });
}

}  // namespace hosts
