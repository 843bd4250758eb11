#pragma once

// CBlockingSocket: the TCP endpoint of an update session. It sends and receives
// Network_Packet records, streams a file as the data block of one packet while
// counting the bytes gone out, and turns the socket's notifications into window
// messages for msgWnd (with SendMessageA, so the handler has run when the
// notification returns):
//
//   OnReceive  1125 (WM_USER + 101)  wParam 0
//   OnClose    1128 (WM_USER + 104)  wParam: the listening flag
//   OnAccept   1129 (WM_USER + 105)  wParam 0
//
// Threads. The socket belongs to the thread that made it, which runs a message
// loop: notifications arrive there. BeginListen, SetMsgWnd and IsConnected do not
// wait. ConnectTo, SendData, SendFile and FetchToData block in CSocket's calls,
// dispatching the thread's messages meanwhile: host handlers, timers and other
// sockets' notifications run inside them, and so do this socket's notifications of
// other kinds (a receive notification inside SendData or SendFile), never its
// receive notifications inside FetchToData. CancelBlockingCall from such a handler
// ends the call under way (155 or 153). GetSendBytes may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Api.h"
#include "platform/fs/File.h"
#include "platform/net/ConnectionHealth.h"
#include "platform/net/Socket.h"
#include "platform/sync/CriticalSection.h"
#include "platform/text/String.h"
#include "platform/window/Wnd.h"
#include "transport/NetworkPacket.h"
#include "transport/SendPacer.h"

class BRISVANE_API CBlockingSocket : public CSocket {
 public:
  CBlockingSocket();
  ~CBlockingSocket() override;

  // Null is ignored: the previous window stays.
  void SetMsgWnd(CWnd* wnd);
  // Listens on the port with a backlog of 5: 0, 158 (cannot be made or bound, e.g.
  // the port is taken) or 159.
  long BeginListen(int port);
  // Connects to address:port, blocking until made or refused: 0, 158, or 166 with
  // the socket closed. The address and port are kept either way.
  long ConnectTo(CString address, int port);
  // How soon a connection of ConnectTo gives up on a link gone dead
  // (platform/net/ConnectionHealth.h): for a caller that tries again by itself.
  struct LinkWatch {
    int connectRetries = 0;
    // Probes of a connection that carries nothing (waiting for the peer's answer);
    // data unacknowledged for as long as the probes take ends it too.
    platform::KeepAlive keepAlive{};
  };
  void WatchLink(std::optional<LinkWatch> watch) { linkWatch_ = watch; }
  // Sends one packet: 0, 151 (a block's pointer does not cover its length) or 155.
  // Packets held before it leave first, in the same send when they fit in one
  // (kOneSendBytes, PacketStream.h).
  long SendData(Network_Packet* packet);
  // Holds one packet to leave with the next send, or before this socket waits for
  // input: for a packet that is followed at once by another, so that the two go in
  // one send (at most kOneSendBytes are held; more are sent first). 0, 151 or 155
  // (that of a send that took the held packets).
  long HoldData(Network_Packet* packet);
  // Sends one packet as SendData does, or holds it while the next packet to read has
  // already come whole: that one is then taken without waiting, and the held packets
  // leave together in one send (at most kOneSendBytes of them, PacketStream.h)
  // before this socket waits for input or sends anything else. For the answers to a
  // stream of small packets, each of which would otherwise cost a send and a wake-up
  // of the peer. 0, 151 or 155 (that of the send that took the held packets).
  long SendDataBeforeWaiting(Network_Packet* packet);
  // Sends whatever SendDataBeforeWaiting holds: 0 or 155.
  long SendHeld();
  // Whether the next packet to read, its header and blocks, has come whole: a fetch
  // of it takes it without waiting. Never waits.
  [[nodiscard]] bool NextPacketHere();
  // CSocket's blocking receive, served first from what this socket read ahead of
  // the packets it fetched. Out-of-band data does not pass through there.
  int Receive(void* lpBuf, int nBufLen, int nFlags = 0) override;
  // Closes the socket; what it held unsent is dropped with the connection.
  void Close() override;
  // Sends one packet whose data block is the file at `path` (the packet's type and
  // info block; its data fields are not sent from): 0, 141, 144 (empty: nothing
  // sent), 143 (the file gave no bytes: at once, or after shrinking during the
  // transfer), 155 (a send failed, or the file is too long for a packet).
  long SendFile(Network_Packet* packet, CString path);
  // The same for a file the caller has opened and measured with openForSending
  // (transport/PacketStream.h), so that a file is opened once; the file stays open.
  long SendOpenedFile(Network_Packet* packet, CFile& file, std::int32_t length);
  // Reads one packet into the record, which then owns its blocks; what the record
  // held is not released. 0; 161 when the connection ends inside the header or the
  // header announces a negative or too long block (nothing allocated); 153 when a
  // receive fails (also inside the header) or the connection ends inside a block,
  // with OnClose(0) called (the blocks read so far stay in the record).
  long FetchToData(Network_Packet* packet);
  // Where FetchStreaming puts a data block instead of memory, so that a large file
  // never has to fit in memory. With a file (file() not -1) the block's bytes go
  // from the socket straight into it at its position, without passing through this
  // process (CSocket::ReceiveToFile; bytes the socket had already read ahead are
  // written in first), and moved() hears of each piece; else write() is given the
  // block in pieces as they arrive. Once either returns false the rest
  // of the block is read and dropped.
  class DataSink {
   public:
    DataSink() = default;
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;
    virtual ~DataSink() = default;
    [[nodiscard]] virtual int file() { return -1; }
    // Memory for the whole block of `length` bytes, received straight into it (no
    // file, write() and moved() then unused); null to take it in pieces.
    [[nodiscard]] virtual char* block(std::int32_t /*length*/) { return nullptr; }
    virtual bool write(const char* bytes, int count) = 0;
    // `count` more bytes were taken off the socket for the file; `fileError` is the
    // errno when the file could not take them (they are lost), else 0.
    virtual bool moved(int count, int fileError) = 0;
  };
  // Receives one packet as FetchToData does, except that its data block may go to a
  // sink: `sinkFor` sees the type, the lengths and the info block and returns a sink
  // (kept by the caller), or null to keep the block in memory. The record then holds
  // no data block (data null, dataLength as announced). A block that no sink takes
  // is held in memory and bounded like an info block: a longer one is refused with
  // 161, with nothing allocated for it.
  long FetchStreaming(Network_Packet* packet, const std::function<DataSink*(const Network_Packet&)>& sinkFor);
  // While a fetch reads a data block held in memory, and after the connection broke
  // it off there: how many of the block's bytes have come (the record holds them, or
  // the sink's block() does),
  // also to a close handled inside the fetch; 0 once the block is whole, and from the
  // next fetch on.
  [[nodiscard]] std::int32_t BrokenDataBytes() const { return brokenData_; }

  [[nodiscard]] int IsConnected();
  [[nodiscard]] int GetSendBytes();

  // Paces every send of this socket by the pacer's caps (null: none). A paced send
  // goes in chunks, and before each it waits as long as the caps say, dispatching
  // the thread's messages as a blocking send does; WM_QUIT and CancelPacedWait end
  // the wait and fail the send with WSAEINTR, and a send started on this socket
  // from inside the wait fails with WSAEINPROGRESS.
  void SetSendPacer(std::shared_ptr<brisvane::SendPacer> pacer);
  // Any thread: ends the paced wait under way, as CancelBlockingCall ends a call.
  void CancelPacedWait();
  int Send(const void* lpBuf, int nBufLen, int nFlags = 0) override;
  int SendFromFile(int fileDescriptor, int nCount) override;

  static long SetPacket(Network_Packet* packet, int type, char* info, int infoLength, char* data, int dataLength);
  static void InitPacket(Network_Packet* packet);
  static void FreePacketMem(Network_Packet* packet);

 protected:
  void OnReceive(int nErrorCode) override;
  void OnSend(int nErrorCode) override;
  void OnAccept(int nErrorCode) override;
  void OnClose(int nErrorCode) override;

  void AddSendBytes(int count);
  void InitSendBytes();

  int sentBytes;            // guarded by lock
  CString address;
  CCriticalSection lock;
  BOOL listening;
  int port;
  CWnd* msgWnd;
  BOOL connected;

 private:
  void notify(UINT message, WPARAM wParam) const;
  [[nodiscard]] static bool blocksValid(const Network_Packet& packet);
  // Whether the packet fits beside what is held in one send.
  [[nodiscard]] bool joinsHeld(const Network_Packet& packet) const;
  // The data block of the packet being fetched into a sink: false when the
  // connection failed or ended inside it.
  [[nodiscard]] bool receiveIntoSink(std::int32_t length, DataSink& sink);

  // Waits as the pacer says for `bytes`: false (with WSAEINTR) when it was ended.
  bool waitForPace(std::uint64_t bytes);

  std::vector<char> held_;  // packets of SendDataBeforeWaiting not yet sent, encoded
  std::shared_ptr<brisvane::SendPacer> pacer_;
  bool pacing_ = false;                      // a paced wait is under way
  std::atomic<bool> paceCancelled_{false};
  bool nextWhole_ = false;  // NextPacketHere found it whole: it stays so until read
  std::optional<LinkWatch> linkWatch_;
  std::int32_t brokenData_ = 0;

  // Bytes read off the socket ahead of the packet being read: the receives of a
  // packet's parts, and of the small packets after it, are served from here, so a
  // run of small packets costs one system call rather than a few for each
  // (BlockingSocketAhead.cpp).
  static constexpr std::size_t kReadAheadBytes = 64 * 1024;
  [[nodiscard]] std::size_t aheadCount() const { return aheadEnd_ - aheadBegin_; }
  // The length of the packet at the front of what was read ahead, header and blocks:
  // none before its header is there, or when the header announces a negative block.
  [[nodiscard]] std::optional<std::int64_t> aheadPacketBytes() const;
  // Whether the packet at the front of what was read ahead is there whole.
  [[nodiscard]] bool wholeAhead() const;
  // Reads what the socket has, waiting for something when `wait`, into the room after
  // what was read ahead: the count, 0 at the end of the stream, or SOCKET_ERROR.
  int readAhead(bool wait);
  // Moves up to `count` bytes read ahead into `into`: the count moved.
  int takeAhead(char* into, int count);
  // Forgets the first `count` bytes read ahead, which have been used.
  void dropAhead(int count);
  // Tells the socket's notifications how much waits here (CAsyncSocket::NoteReadAhead).
  void noteAhead();
  std::unique_ptr<char[]> ahead_;
  std::size_t aheadBegin_ = 0;
  std::size_t aheadEnd_ = 0;
  std::size_t aheadNoted_ = 0;
};
