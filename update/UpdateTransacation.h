#pragma once

// CUpdateTransacation: one update conversation between a console and a site. The same
// class plays either role: a console's host calls ConnectTo, a site's host calls
// BeginListen. The object owns a hidden window; both its sockets report to it, and
// its handlers read each packet and dispatch it to the protocol steps. The host learns
// what happens from messages sent to its windows (protocol/UpdateMessages.h).
//
// Threads: everything runs on the thread that created the object, which must run a
// message loop. Blocking socket calls and the setup wait keep dispatching that
// thread's messages, so host handlers, timers and the session's own notifications can
// run in the middle of a protocol step (CancelNetOperation relies on this).
//
// Calling order. Console: SetCommWnd, SetHWnd, SetPackageManager, ConnectTo; the rest
// is driven by incoming packets; NetShutDown or destruction at the end. Site:
// SetSiteWnd, BeginListen; later DisconnectToClient or NetShutDown.
//
// The exported names keep their historical spelling ("Transacation", "Sended"...): hosts link by them.
//
// The members are defined by role: UpdateTransacation.cpp (the object and the site's
// settings), UpdateTransacationDispatch.cpp (the window's notifications and the
// dispatch by packet type), UpdateTransacationConsole.cpp (the console's steps),
// UpdateTransacationSite.cpp (the site's steps and its install), UpdateTransacationIdle.cpp
// (the site's watch over a silent console), UpdateTransacationSigning.cpp (the check of
// a signed package: the site's, and the console's as it sends the files),
// UpdateTransacationDelta{Console,Site}.cpp (the deltas of the negotiated extension),
// UpdateTransacationPackets.cpp (what either side sends) and
// UpdateTransacationRegistry.cpp. The install's journal, recovery and sequence are the
// install folder's; the packet types and messages, the protocol folder's.

#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/HeldFolder.h"
#include "platform/registry/Registry.h"
#include "platform/window/Wnd.h"
#include "thread/KThread.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkPacket.h"
#include "update/PieceReceiver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisvane {
class DeliveredPackage;
class PushProgress;
class PackageReceipt;
class PieceReceiver;
class PieceSender;
struct PackageManifest;
struct PieceList;
class DeltaReceiver;
enum class DeltaStep : int;
class DeltaSender;
struct QueriedFile;
namespace delta {
struct FileChoice;
}
struct PiecePlace;
class ResumeStore;
class SentFilesCheck;
class WaitingConsole;
struct ListedFile;
class ReceivedFile;
}

class BRISVANE_API CUpdateTransacation : public CWnd, public CKThread {
 public:
  // Throws CResourceException when the hidden window cannot be created.
  CUpdateTransacation();
  ~CUpdateTransacation() override;

  // Host windows. SetCommWnd(nullptr) clears the console's window; SetSiteWnd ignores
  // a null window.
  void SetCommWnd(CWnd* wnd);
  void SetSiteWnd(CWnd* wnd);
  void SetHWnd(HWND owner);  // owner of the operator's message boxes

  // 147 when the package has not passed its check.
  long SetPackageManager(CPackageManager* package);
  int IsSetPackageManager();
  // Console: a site that reports "NOT" (no installed version: a fresh site) gets the
  // package without a question, as an older one would. Only "NOT": any other version
  // the site reports is checked as always, and a text too short to be a version is
  // still refused (180). Off by default.
  void SetFirstInstall(bool allow);

  // Console: the signed package's verified manifest (brisvane::checkPackageForSending).
  // Each file is checked by it as it is sent, and a push whose files are not the
  // signed ones ends before setup is asked for (kMsgPackageChanged). None: unsigned.
  void SetSignedManifest(std::shared_ptr<const brisvane::PackageManifest> manifest);

  // Console: connects (blocking, messages dispatched), then asks the site's version.
  long ConnectTo(CString address, int port);
  // Site: listens on the port stored in the registry (8083 when none is stored); the
  // argument is not used. Before it listens it settles an update that a crash broke
  // off (install/UpdateRecovery.h) and tells the site's window what it did.
  long BeginListen(int port);

  int IsConnected();
  // Bytes of the file packet under way that have gone out (for a progress display).
  int GetSendedBytes();
  // Console: bytes of the file under way that have gone out, in 64 bits: in the
  // extension a file goes as many packets, and may be larger than one can be.
  [[nodiscard]] unsigned long long GetFileSentBytes();
  // Console: whether the site offered the extension in its version reply, and the
  // largest file it said it takes in pieces (none when it did not say).
  [[nodiscard]] bool ExtensionOffered() const;
  [[nodiscard]] std::optional<std::uint64_t> SiteFileLimit() const;
  // Console: false speaks only the original protocol even to a site that offers
  // more (to compare the two); true by default.
  void SetExtensionWanted(bool wanted) { extensionWanted = wanted; }
  // The file being sent and its packet's wire size (12 + info + file length).
  [[nodiscard]] CString GetCurrentFileName() const;
  [[nodiscard]] int GetCurrentPacketBytes() const;
  // Console: the version the site reported, as it came (empty until it has); set
  // before the version question is asked, so a host can show both versions.
  [[nodiscard]] CString GetSiteVersion() const;
  // Console: what this push sent of each file, once the site and the console spoke
  // deltas: how ("whole", "delta", "not sent, the site holds it"), its length and
  // what it cost on the wire, and the line that says so; empty otherwise.
  struct FileSent {
    std::string name;
    std::uint64_t size = 0;
    std::string how;
    std::uint64_t wireBytes = 0;
    std::string line;
  };
  [[nodiscard]] std::vector<FileSent> GetFilesSent() const;
  // Console: the facts of a step of the delta exchange (kMsgDeltaStep), and the line
  // that says it.
  struct DeltaProgress {
    std::string file;                // the step's file; empty for the whole exchange
    std::uint64_t bytes = 0;         // the file's length, or all the files' (Asked)
    std::uint64_t files = 0;         // Asked and AllAnswered
    const char* answer = "";         // Answered: "held", "signature" or "none"
    std::uint64_t held = 0;          // AllAnswered: files held, with a signature, with neither
    std::uint64_t signatures = 0;
    std::uint64_t none = 0;
    std::uint64_t signatureBytes = 0;  // Answered: the file's; AllAnswered: all of them
    std::uint64_t deltaBytes = 0;      // DeltaSent
    const char* outcome = "";          // Outcome: "rebuilt" or "whole"
    std::string line;
  };
  // Console: whether the setup request has gone out. Until then the site installs
  // nothing, whatever the console has handed to the link.
  [[nodiscard]] bool SetupAsked() const;
  // The same in total: "5 files: 2 whole, ...; 1.3 MiB of 60.0 MiB sent, ... saved".
  [[nodiscard]] std::string GetSentTotal() const;
  // Site: the accepted console, empty and 0 when unknown.
  [[nodiscard]] CString GetPeerAddress() const;
  [[nodiscard]] UINT GetPeerPort() const;

  // Console: caps what the session sends (transport/SendPacer.h); null for none.
  void SetSendPacer(std::shared_ptr<brisvane::SendPacer> pacer);
  // For a console that tries again after a break: its connection gives up on a dead
  // link within seconds, so that the next try, not the kernel's
  // minutes of backed-off repeats, finds the link when it is back.
  void WatchLink(bool watch);

  void LockConnect();
  void UnLockConnect();
  // Breaks off the blocking call under way while a console is served (LockConnect).
  void CancelNetOperation();
  void DisconnectToClient();
  void NetShutDown();

  // Site: how long BeginUpdate waits for the running application to end after asking
  // it to close; then the update fails with state 207. Default: the environment's
  // BRISVANE_APP_WAIT_MS, else 60 seconds.
  void SetApplicationWaitLimit(DWORD milliseconds);
  // Site: how long the package's health program may run after its setup succeeded
  // (package/HealthCheck.h) before it is ended and the backup restored. Default 60 s.
  void SetHealthWaitLimit(DWORD milliseconds);
  // Site: how long a console may send nothing while the site waits for it (the site's
  // own work, such as an install, does not count) before it is dropped. Read from the
  // registry value "IdleLimit" (seconds) under the site's key by BeginListen; 600
  // seconds when none is stored.
  void SetIdleLimit(DWORD milliseconds);
  [[nodiscard]] DWORD GetIdleLimit() const;

  CString GetRegValueString(HKEY root, CString subKey, CString valueName);
  void SetRegValueString(HKEY root, CString subKey, CString valueName, CString value);

  static long GenerateNotAcceptableResPacket(Network_Packet* packet);
  // Does nothing and answers 0, as it always has: a site checks a received package
  // in BeginUpdate (RefuseUnverifiedPackage), the console before it connects.
  long VerifyPackage();

  // Console: sends every file of the package, then packet 202.
  long SendPackage(CPackageManager* package);
  // Site: handler of 202.
  long PackageSessionEnd(Network_Packet* packet);
  // Console: opens the transaction (200).
  long BeginTransaction();
  // Site: handler of 200.
  long ReplyToTransBeginAck();
  // Site: handler of 106: closes the running application, backs up, installs,
  // restores on failure and reports every stage with a state packet. Only once per
  // session, and only on a package that this session delivered whole with its
  // setup program; otherwise it answers 213 alone and installs nothing.
  long BeginUpdate(Network_Packet* packet);
  void MadeToDoneState();

  void* ThreadProc(void* param) override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;
  static const MessageMap* GetThisMessageMap();

  long OnAccept(UINT wParam, long lParam);
  long OnReceive(UINT wParam, long lParam);
  long OnPiecesChecked(UINT wParam, long lParam);
  long OnClose(UINT wParam, long lParam);
  void OnTimer(UINT id);

  long RequestSiteVersion();
  long SendSiteVersion();
  long ProcessVersionInfo(Network_Packet* packet);

  long ProcessPackageStream(Network_Packet* packet);
  long PackageSessionEndAck(Network_Packet* packet);
  long PackUpdateStart(Network_Packet* packet);
  long ProcessPackageStreamAck(Network_Packet* packet);
  // Does nothing and answers 0, as it always has: SendPackage sends the files.
  long FileTransfer(CString path);

  long ProcessBeginTransAck(Network_Packet* packet);
  long RequestRemoteSetupExec();
  long UpdateStateSend(int failed);
  long ProcessUpdateDoneState(Network_Packet* packet);
  void NotifyUpdateState(long type);

 private:
  long FinishPackageStream(brisvane::ReceivedFile& file);
  long SendControlPacket(int type);
  // Fills sendPacket with the list's text form and its terminating zero as the info block.
  long FillInfoPacket(int type, CParse& info);
  long SendInfoPacket(int type, CParse& info);
  // The same, held to leave with the next send (CBlockingSocket::HoldData): for a
  // run of packets that need no answer in between.
  long HoldInfoPacket(int type, CParse& info);
  // Site: 103 for a file written whole, held while the console's next packet is
  // already here (CBlockingSocket::SendDataBeforeWaiting).
  long AcknowledgeFile(const CString& name);
  void SendState(int type);
  // Handles the messages that have come for this thread (the site's answers among
  // them) without waiting: called between the files of a package. Pumps.
  void AnswerWhatHasCome();
  // The title in the installed product's identity file: 0, 101 unreadable, 144 empty.
  static long ReadApplicationTitle(CString& title);
  long WaitForApplication(const CString& title);
  // Runs the installed package's health program, if it has one, and tells the site's
  // log its words: 0 when it passed or there is none, else kSetupFailed.
  long CheckHealth(const CPackageManager& download);
  bool AcceptAllowedConsole();
  // Site: settles an update that a crash broke off and clears what a killed session
  // left in the download folder, before anyone is served.
  void RecoverUnfinishedUpdate();
  // Site: answers a setup request that may not run; 0 when it may.
  long RefuseSetupRequest();
  // Site: the console's session ends; what it delivered goes unless it is being installed.
  void EndSiteSession();
  // Console: a packet out of turn ends the push.
  void BreakOffPush(int type);
  // Tells the site's window why a step of the installation failed; returns code.
  long TellFailure(long code, const CString& reason = CString());
  // What this site has received of the package under way (UpdateTransacationSigning.cpp).
  brisvane::PackageReceipt& Receipt();
  // Refuses a package that the site's trusted keys do not vouch for: 0, else 183.
  long RefuseUnverifiedPackage(CPackageManager& download);
  // Console: the check of the files of a signed package as they are sent
  // (UpdateTransacationSigning.cpp): begun with each push, fed every file sent, and
  // asked before setup is: true when the files sent are not the signed ones, the
  // host told so and the connection closed.
  void BeginSentFilesCheck();
  void NoteFileSending(const CString& name, CFile& file);
  void NoteFileSendingInPieces(CFile& file, const brisvane::PieceList& list);
  [[nodiscard]] std::uint64_t SentPieceSize(std::uint64_t fileSize) const;
  bool StopChangedPackage();
  // A console whose connection has already ended is let go before the next is
  // accepted, so that a close and an accept that arrive together are taken in order.
  void ReleaseFinishedConsole();
  static constexpr UINT_PTR kIdleTimer = 1;
  static constexpr UINT_PTR kPieceTimer = 2;
  static constexpr UINT_PTR kTakeOverTimer = 3;
  void StartIdleWatch();
  void StopIdleWatch();
  void CheckIdleConsole();
  // Reads the next packet and hands it to its step.
  void ReceivePacket();
  void EndConnectionWithoutMemory();

  // The negotiated extension: pieces checked on arrival (UpdateTransacationExtension.cpp).
  brisvane::PieceSender& Pieces();
  brisvane::PieceReceiver& PieceFiles();
  // Site: the offer beside VERSION in the version reply.
  void OfferExtension(CParse& reply);
  // Console: 200, taking the extension up when the site offered it.
  long SendTransactionBegin();
  // Site: 201, confirming the extension when the console's 200 took it up.
  long SendTransactionAck();
  // The packets of the extension, handled only when it was agreed on: true when handled.
  bool HandleExtensionPacket();
  // Console: the package's files for a send: 0, or kNoPackageFiles when none.
  long PackageFilesToSend(CPackageManager* package, std::vector<brisvane::ListedFile>& files);
  // Console: a file's transfer begins or ends (kMsgFileTransfer to the host window).
  void NotifyFileTransfer(WPARAM wParam, LPARAM lParam);
  // Console: as SendPackage, each file as a piece list and its pieces; with a site
  // that resumes, only the pieces it does not hold, the lists having gone first.
  long SendPackageInPieces(CPackageManager* package);
  // Console: the pieces once the extension is confirmed (and its deltas settled): to a
  // site that resumes, the lists and the question what it holds first.
  void SendPieces();
  // Console: every piece list, then the question what the site holds (123).
  long SendPieceLists();
  long SendPiece(CFile& file, const brisvane::PiecePlace& place, std::uint64_t length);
  // A piece of a file whose pieces go compressed where that shrinks them.
  long SendCompressiblePiece(CFile& file, const CString& text, const brisvane::PiecePlace& place, std::uint64_t length);
  // Console: the pieces the site asked for again, unless a send is under way.
  void AnswerPieceRequests();
  long SendRequestedPieces();
  // Console: a 203 read while a piece goes out is answered once the send is done;
  // true when it was put off.
  bool DeferSessionEndAck();
  void AnswerDeferredSessionEnd();
  void ReceivePieceList();
  void ReceivePiece();
  // Answers the pieces whose checks have ended (with `all`, after waiting for every
  // one), in the order they came, as each would have been at once.
  void SettlePieces(bool all);
  void AnswerPiece(const brisvane::PieceReceiver::Result& result);
  void FinishPieceFile(const CString& name);
  // Site: at the package session's end (202), asks for what is missing; true while
  // the end's answer must wait for it.
  bool DeferSessionEnd();
  // Site: asks for the pieces still missing (with `again`, also those asked and
  // not come), giving up the files asked for too often.
  void AskForMissingPieces(bool again);
  // Site: the piece timer: pieces awaited for too long are asked for again.
  void CheckAwaitedPieces();
  // Site: how long a piece asked for is awaited before it is asked for again.
  [[nodiscard]] DWORD PiecePatience() const;
  // Site: answers 123 with the pieces held of the package (124).
  void AnswerHeldQuestion();
  // Site: a package received into the resume store becomes the download folder;
  // false (and the package refused) when it cannot, or is not the package named.
  bool StoredPackageIsWhole();
  // Site: the version reply (101): VERSION and the extension's offer.
  void FillVersionReply(CParse& reply);
  // Site: a console that connects while another is served is held to learn its
  // package when the session under way could be taken over; false when it cannot
  // (UpdateTransacationTakeOver.cpp).
  bool HoldNewcomer();
  // Site: the held console opened its transaction: it takes over or is turned away.
  void NewcomerOpened(brisvane::WaitingConsole& console);
  void RetireNewcomer(brisvane::WaitingConsole& console, bool refused);
  // Site: carries a takeover out once no call of the old session is under way.
  void CheckTakeOver();
  // Site: the session's transfer is kept in the resume store for the next push of
  // its package, and the store kept within its bounds.
  void KeepUnfinishedTransfer();
  // The piece a broken connection cut short: what came of it stays in the store.
  void KeepBrokenPiece();
  void EndPieceTransfer();

  // Sending only what changed, between the 201 and the pieces (UpdateTransacationDelta*.cpp).
  brisvane::DeltaSender& Deltas();
  brisvane::DeltaReceiver& DeltaFiles();
  // Site: the offer beside the extension's in the version reply; the confirmation in the 201.
  void OfferDelta(CParse& reply);
  void ConfirmDelta(CParse& ack);
  // Console: the take-up in the 200, when the site offered it.
  void TakeUpDelta(CParse& begin);
  // Console: asks the site what it holds; false when the exchange does not run (a
  // fast link, a package it cannot speak for) and the pieces are to go at once.
  bool BeginDeltaExchange();
  // Console: the exchange's next step once the answers or outcomes it waits for are
  // in and none of its sends is under way; the pieces at its end.
  void ContinueDeltaExchange();
  long SendDeltas();
  long SendDelta(brisvane::QueriedFile& file, const brisvane::delta::FileChoice& choice);
  void ReceiveFileAnswer();
  void ReceiveDeltaOutcome();
  // Console: tells the host window of a step of the exchange (kMsgDeltaStep).
  void NotifyDeltaStep(brisvane::DeltaStep step, DeltaProgress& facts);
  // Console: which files' pieces go compressed, by a sample of each and the link.
  void ChoosePieceCompression();
  // Console: a piece's zstd frame when its file's pieces go compressed and it shrinks.
  std::optional<std::vector<unsigned char>> CompressedPiece(const CString& name, const std::vector<char>& piece);
  // Site: a compressed piece, taken as the piece it decompresses to.
  void ReceiveCompressedPiece();
  // Console: a file the pieces leave out, as the site has it already.
  [[nodiscard]] bool CompressesPieces(const CString& name) const;
  [[nodiscard]] bool DeltaSettled(const CString& name) const;
  // The exchange's packets, handled only when it was agreed on: true when handled.
  bool HandleDeltaPacket();
  void ReceiveFileQuery();
  void ReceiveDeltaPart();
  std::unique_ptr<brisvane::ReceivedFile> MakeDownloadFile(const CString& name);
  // Site: at the package session's end, a file asked about that did not arrive fails.
  void FailUnsettledFiles();
  void EndDeltaExchange();
  long SendInfoAndData(int type, CParse& info, const void* data, std::size_t length);

  CString peerAddress;
  UINT peerPort = 0;
  CString currentFileName;
  int currentPacketBytes = 0;
  std::uint64_t fileBytesBefore = 0;
  bool extensionWanted = true;  // console: of the file under way, in its pieces already sent
  CString reportedSiteVersion;
  CWnd* siteWnd = nullptr;
  BOOL clientDisconnected = FALSE;
  CWnd* commWnd = nullptr;
  HWND promptOwner = nullptr;
  BOOL connectLocked = FALSE;
  CBlockingSocket listenSocket;
  CBlockingSocket connSocket;
  Network_Packet receivedPacket{};
  Network_Packet sendPacket{};
  BOOL connected = FALSE;
  CPackageManager* packageManager = nullptr;
  DWORD applicationWaitLimit;
  DWORD healthWaitLimit = 60 * 1000;
  DWORD idleLimit;
  DWORD waitingSince = 0;  // when the site last began waiting for the console
  int packetsInHand = 0;   // packet handlers under way: the site is at work, not waiting
  std::unique_ptr<brisvane::DeliveredPackage> delivered;  // site: what this session delivered
  std::unique_ptr<brisvane::PushProgress> pushProgress;   // console: what this push got done
  std::unique_ptr<brisvane::PackageReceipt> receipt;
  std::shared_ptr<const brisvane::PackageManifest> signedManifest;  // console: the package is signed
  std::unique_ptr<brisvane::SentFilesCheck> sentFiles;               // console: this push's files
  std::unique_ptr<brisvane::PieceSender> pieceSender;      // console: the extension
  // kMsgPiecesChecked is on its way (before pieceReceiver, whose threads set it).
  std::atomic<bool> piecesCheckedPosted{false};
  std::unique_ptr<brisvane::PieceReceiver> pieceReceiver;  // site: files coming in pieces
  std::unique_ptr<brisvane::DeltaSender> deltaSender;      // console: the delta exchange
  std::unique_ptr<brisvane::DeltaReceiver> deltaReceiver;  // site: files asked about, rebuilds
  bool siteExtension = false;
  bool siteDelta = false;  // site: this transaction's console took deltas up  // site: this transaction's console took the extension up
  bool sessionEndDue = false;  // site: 202 came while pieces were still missing
  bool firstInstall = false;   // console: SetFirstInstall
  std::optional<platform::HeldFolder> downloadFolder;  // site: held for the package session's files
  std::unique_ptr<brisvane::ResumeStore> resumeStore;   // site: as the settings bound it at the 200
  std::optional<std::array<unsigned char, 32>> siteManifest;  // site: the package received into the store
  // Site: the entries the store held for that package when its session began, which
  // only its pieces may write (UpdateTransacationDeltaSite.cpp).
  std::vector<std::string> resumedEntries;
  bool packageHandedOver = false;  // site: the store's folder became the download folder
  DWORD pieceCameAt = 0;           // site: when a piece last came (or was asked for again)
  std::unique_ptr<brisvane::WaitingConsole> waitingConsole;  // site: a newcomer held to learn its package
  std::vector<std::unique_ptr<brisvane::WaitingConsole>> retiredConsoles;  // destroyed at the next accept
  bool takeOverDue = false;  // site: the held console is served once the old session's call returns
  bool newcomerTakesOver = false;  // site: ... as a takeover of that session (else the site was free)
};
