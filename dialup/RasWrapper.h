#pragma once

// CRasWrapper: reaches a site by modem through the library's own phonebook entry,
// "Tarn Network": finds the first modem, creates the entry with its fixed options,
// dials it with a number, user name and password, shows each state of the
// connection as text in statusText, reports a failed dial to the operator and
// hangs up.
//
// Thread: the thread that created the object, which must run a message loop.
// Connect and DialUpNetwork wait for the dial's outcome on it, handling one message
// of the thread per pass of about 100 ms (CtrlYield) and answering messages sent
// from other threads meanwhile, so any window procedure or timer of the thread may
// run inside them; such a handler may call DisConnect. The service reports the dial
// on a thread of its own into a process-wide first error: one dial at a time in a
// process. The password is held in memory only and wiped when it is replaced and
// when the object goes; it is never shown nor stored.

#include <memory>

#include "platform/Api.h"
#include "platform/text/String.h"

class CRasConnection;

class BRISVANE_API CRasWrapper {
 public:
  CRasWrapper();
  // A copy has a connection record of its own, a copy of this one's.
  CRasWrapper(const CRasWrapper& other);
  CRasWrapper& operator=(const CRasWrapper& other);
  // Does not hang up.
  virtual ~CRasWrapper();

  // 1 when a modem was found (the first the service lists), its name in modemName;
  // else 0 with modemName kept. Always sets statusText.
  int GetModemName();
  // 1 when "Tarn Network" exists (left unchanged) or was created with the number,
  // the modem, IP over PPP and the options 0x4E18; else 0 with statusText =
  // "Fail to Set Tarn Network Entry!".
  int CreateDialUpEntry();
  // The device of the entry, or "" when there is no entry to read.
  [[nodiscard]] CString GetCurrentModemName();

  // Makes sure the entry exists and dials it; 1 when the connection is up. A
  // connection of the entry that is already up is hung up instead, with 0.
  int Connect(CString phoneNumber, CString userName, CString password);
  // Dials the entry and waits for the outcome: 1 when connected; 0 when the dial
  // ended otherwise (an error is shown to the operator as "Error: " and the service's
  // text, and the line hung up), when DisConnect was called, or when the service
  // refused the dial at once (shown the same way).
  int DialUpNetwork();
  // Ends a dial under way (DialUpNetwork returns 0 at its next pass) and hangs up.
  // Returns once the service has taken the hang-up, without waiting for more.
  void DisConnect();
  // Handles at most one pending message of the calling thread.
  void CtrlYield();

  std::unique_ptr<CRasConnection> connection;
  CString statusText;
  CString modemName;
  bool cancelRequested = false;
  CString phoneNumber;
  CString userName;
  CString password;
};
