// What CFile does alike on every system; the rest is each backend's
// (platform/posix/fs, platform/win32/fs).

#include "platform/fs/File.h"

CFile::CFile(LPCSTR fileName, UINT openFlags) {
  CFileException error;
  if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

void CFile::SeekToBegin() { Seek(0, begin); }

ULONGLONG CFile::SeekToEnd() { return Seek(0, end); }

CString CFile::GetFilePath() const { return m_strFileName; }
