#pragma once

// What the worker of a CUpdateManager did, for a host that watches the endpoint (the
// packet monitor): one report after each step of the worker. The endpoint itself
// neither interprets nor answers packets; an observer only looks.

#include "platform/Api.h"
#include "platform/text/String.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

struct EndpointEvent {
  enum class Kind {
    Listening,      // the listening socket is up on `port` (the one taken when 0 was asked)
    ListenFailed,   // `code`: 158 or 159; the worker ends
    Accepted,       // a connection was taken from `peer`:`port`
    AcceptFailed,   // `code`: the socket error
    Connected,      // connected to `peer`:`port`
    ConnectFailed,  // `code`: the socket error; the worker waits on
    Reading,        // a receive notification woke the worker, which reads a packet
    PacketRead,     // `packet` holds what was read
    PacketRefused,  // `code`: 153 or 161; `packet`: the header read, if a whole one came
                    // (its blocks are not to be read); the worker waits on
    SendWoken,      // a send request woke the worker; nothing is sent
    Closed,         // the connection's close was handled: the sockets are closed
    Ended,          // the worker's last report
  };

  Kind kind;
  long code = 0;
  // PacketRead, PacketRefused: the endpoint's record, valid only during the report.
  const Network_Packet* packet = nullptr;
  CString peer;
  int port = 0;
};

class BRISVANE_API EndpointObserver {
 public:
  EndpointObserver() = default;
  EndpointObserver(const EndpointObserver&) = delete;
  EndpointObserver& operator=(const EndpointObserver&) = delete;
  virtual ~EndpointObserver() = default;

  // On the endpoint's worker thread, which waits until it returns. It must not call
  // the endpoint (its worker is the caller) and must not keep the packet.
  virtual void onEndpointEvent(const EndpointEvent& event) = 0;
};

}  // namespace brisvane
