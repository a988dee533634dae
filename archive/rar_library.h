// The RAR library as the RAR reader sees it: the four calls of the UnRAR
// library's C interface (open, read header, process file, close) and its
// callback, with the structures and constants they use, in portable form
// (UTF-16 text as char16_t). Two implementations serve it: the UnRAR library
// itself where it is installed (Windows, archive/win), and a layer of our own
// over libarchive's RAR readers, which cannot decrypt.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace velk::archive {

// Return codes.
inline constexpr int ERAR_SUCCESS = 0;
inline constexpr int ERAR_END_ARCHIVE = 10;
inline constexpr int ERAR_NO_MEMORY = 11;
inline constexpr int ERAR_BAD_DATA = 12;
inline constexpr int ERAR_BAD_ARCHIVE = 13;
inline constexpr int ERAR_UNKNOWN_FORMAT = 14;
inline constexpr int ERAR_EOPEN = 15;
inline constexpr int ERAR_ECREATE = 16;
inline constexpr int ERAR_ECLOSE = 17;
inline constexpr int ERAR_EREAD = 18;
inline constexpr int ERAR_EWRITE = 19;
inline constexpr int ERAR_SMALL_BUF = 20;
inline constexpr int ERAR_UNKNOWN = 21;
inline constexpr int ERAR_MISSING_PASSWORD = 22;
inline constexpr int ERAR_EREFERENCE = 23;
inline constexpr int ERAR_BAD_PASSWORD = 24;
inline constexpr int ERAR_LARGE_DICT = 25;
// Not a code of the UnRAR library: the libarchive layer's answer for
// encrypted headers or data, which it cannot decrypt.
inline constexpr int kRarNoDecryption = 0x10000;
// Nor this: libarchive, opened on first use, is not there.
inline constexpr int kRarNoLibarchive = 0x10001;

// Open modes.
inline constexpr uint32_t RAR_OM_LIST = 0;
inline constexpr uint32_t RAR_OM_EXTRACT = 1;

// Operations of RARProcessFileW.
inline constexpr int RAR_SKIP = 0;
inline constexpr int RAR_TEST = 1;

// Archive flags of the open call.
inline constexpr uint32_t ROADF_VOLUME = 0x0001;
inline constexpr uint32_t ROADF_COMMENT = 0x0002;
inline constexpr uint32_t ROADF_LOCK = 0x0004;
inline constexpr uint32_t ROADF_SOLID = 0x0008;
inline constexpr uint32_t ROADF_NEWNUMBERING = 0x0010;
inline constexpr uint32_t ROADF_SIGNED = 0x0020;
inline constexpr uint32_t ROADF_RECOVERY = 0x0040;
inline constexpr uint32_t ROADF_ENCHEADERS = 0x0080;
inline constexpr uint32_t ROADF_FIRSTVOLUME = 0x0100;

// Entry flags of a header.
inline constexpr uint32_t RHDF_SPLITBEFORE = 0x01;
inline constexpr uint32_t RHDF_SPLITAFTER = 0x02;
inline constexpr uint32_t RHDF_ENCRYPTED = 0x04;
inline constexpr uint32_t RHDF_SOLID = 0x10;
inline constexpr uint32_t RHDF_DIRECTORY = 0x20;

// Callback messages.
inline constexpr uint32_t UCM_CHANGEVOLUME = 0;
inline constexpr uint32_t UCM_PROCESSDATA = 1;
inline constexpr uint32_t UCM_NEEDPASSWORD = 2;
inline constexpr uint32_t UCM_CHANGEVOLUMEW = 3;
inline constexpr uint32_t UCM_NEEDPASSWORDW = 4;
inline constexpr uint32_t UCM_LARGEDICT = 5;

// P2 of the volume messages.
inline constexpr intptr_t RAR_VOL_ASK = 0;
inline constexpr intptr_t RAR_VOL_NOTIFY = 1;

inline constexpr uint32_t RAR_HASH_NONE = 0;
inline constexpr uint32_t RAR_HASH_CRC32 = 1;
inline constexpr uint32_t RAR_HASH_BLAKE2 = 2;

// Host systems of a header.
inline constexpr uint32_t kRarHostWindows = 2;
inline constexpr uint32_t kRarHostUnix = 3;

// Redirection types of a header.
inline constexpr uint32_t REDIR_NONE = 0;
inline constexpr uint32_t REDIR_UNIXSYMLINK = 1;
inline constexpr uint32_t REDIR_WINSYMLINK = 2;
inline constexpr uint32_t REDIR_JUNCTION = 3;
inline constexpr uint32_t REDIR_HARDLINK = 4;
inline constexpr uint32_t REDIR_FILECOPY = 5;

// Answers 1 to go on or -1 to abort. Called on the thread of the library
// call that raised the message.
using UNRARCALLBACK = int (*)(uint32_t msg, intptr_t user_data, intptr_t p1, intptr_t p2);

inline constexpr uint32_t kRarNameUnits = 1024;

struct RAROpenArchiveDataEx {
  const char* ArcName = nullptr;
  const char16_t* ArcNameW = nullptr;  // 0-terminated
  uint32_t OpenMode = RAR_OM_LIST;
  uint32_t OpenResult = 0;  // out
  char* CmtBuf = nullptr;
  uint32_t CmtBufSize = 0;
  uint32_t CmtSize = 0;   // out
  uint32_t CmtState = 0;  // out
  uint32_t Flags = 0;     // out: ROADF_*
  UNRARCALLBACK Callback = nullptr;
  intptr_t UserData = 0;
};

struct RARHeaderDataEx {
  char ArcName[kRarNameUnits] = {};
  char16_t ArcNameW[kRarNameUnits] = {};
  char FileName[kRarNameUnits] = {};
  char16_t FileNameW[kRarNameUnits] = {};
  uint32_t Flags = 0;  // RHDF_*
  uint32_t PackSize = 0;
  uint32_t PackSizeHigh = 0;
  uint32_t UnpSize = 0;
  uint32_t UnpSizeHigh = 0;
  uint32_t HostOS = 0;
  uint32_t FileCRC = 0;
  uint32_t FileTime = 0;  // DOS date (high half) and time
  uint32_t UnpVer = 0;
  uint32_t Method = 0;
  uint32_t FileAttr = 0;
  char* CmtBuf = nullptr;
  uint32_t CmtBufSize = 0;
  uint32_t CmtSize = 0;
  uint32_t CmtState = 0;
  uint32_t DictSize = 0;
  uint32_t HashType = RAR_HASH_NONE;
  uint8_t Hash[32] = {};
  uint32_t RedirType = REDIR_NONE;
  char16_t* RedirName = nullptr;  // caller's buffer
  uint32_t RedirNameSize = 0;     // in units
  uint32_t DirTarget = 0;
  uint32_t MtimeLow = 0;
  uint32_t MtimeHigh = 0;
  uint32_t CtimeLow = 0;
  uint32_t CtimeHigh = 0;
  uint32_t AtimeLow = 0;
  uint32_t AtimeHigh = 0;
  char16_t* ArcNameEx = nullptr;
  uint32_t ArcNameExSize = 0;
  char16_t* FileNameEx = nullptr;  // caller's buffer
  uint32_t FileNameExSize = 0;     // in units
};

using RarHandle = void*;

// The library's calls. One handle is used by one thread at a time; distinct
// handles may be used on distinct threads at once.
class RarLibrary {
 public:
  virtual ~RarLibrary() = default;

  // Null on failure, with OpenResult set (a handle may also come back with a
  // non-zero OpenResult; it must then be closed).
  virtual RarHandle RAROpenArchiveEx(RAROpenArchiveDataEx* data) = 0;
  // 0, ERAR_END_ARCHIVE, or an error code.
  virtual int RARReadHeaderEx(RarHandle handle, RARHeaderDataEx* header) = 0;
  // RAR_SKIP or RAR_TEST on the entry whose header was read last; nothing is
  // written to disk (the destination of the library's call is always null).
  virtual int RARProcessFileW(RarHandle handle, int operation) = 0;
  virtual int RARCloseArchive(RarHandle handle) = 0;

  // Whether encrypted headers and data can be read at all.
  virtual bool decrypts() const = 0;
  // Shown by tools: "UnRAR" or "libarchive".
  virtual std::string_view name() const = 0;
};

// The layer over libarchive; always available.
std::shared_ptr<RarLibrary> libarchive_rar_library();

// The library the RAR reader uses: the installed one, else the libarchive
// layer.
std::shared_ptr<RarLibrary> rar_library();
// Installs a library (the UnRAR library once it is loaded; a test's fake);
// null goes back to the libarchive layer. Archives already open keep theirs.
void set_rar_library(std::shared_ptr<RarLibrary> library);

}  // namespace velk::archive
