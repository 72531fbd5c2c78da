#include "record/ScriptJournal.h"

#include "record/UninstallScript.h"
#include "system/DiskSteps.h"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <vector>

#include "record/JournalFolder.win.h"
#include "record/Ownership.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/TextTools.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

// LoadSealKey refuses a stored key of another length, so a change here makes journals already on
// disk unreadable.
constexpr size_t kKeyBytes = 32;
// The seal's hexadecimal digits at the head of every line (128 bits).
constexpr size_t kSealDigits = 32;
constexpr wchar_t kKeyValue[] = L"JournalKey";
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
// Administrators and the system only, also for the keys below it.
constexpr wchar_t kAdminsOnly[] = L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

[[noreturn]] void RaiseJournalError(const Text& Path, DWORD Code) {
  throw AppError(
      Fmt(u"Das Protokoll der Installation \"%s\" kann nicht geschrieben werden. %s", Path, ErrorCodeText(Code, true)));
}

bool Ok(NTSTATUS Status) { return Status >= 0; }

std::wstring KeyPathW(const Text& JournalPath) { return W(ScriptJournal::KeyPathFor(JournalPath)); }

// The result is ignored, because a key that is already gone is what the callers want.
void DeleteSealKey(const Text& JournalPath) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, KeyPathW(JournalPath).c_str(), kView32, 0);
}

// A new key of the run in a registry key made for it with an access list for
// administrators and the system only; false with the system's error code.
bool StoreSealKey(const Text& JournalPath, const std::string& Key, DWORD& Error) {
  // A key left by an earlier run goes first, so that the one written now
  // carries our access list.
  DeleteSealKey(JournalPath);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminsOnly, SDDL_REVISION_1, &descriptor, nullptr)) {
    Error = GetLastError();
    return false;
  }
  // Holds the descriptor that the system allocated; attributes points to it, so it must live until
  // the key is created.
  win::UniqueLocalMem descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  win::UniqueRegKey key;
  DWORD disposition = 0;
  Error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPathW(JournalPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE | KEY_QUERY_VALUE | kView32, &attributes, key.Put(), &disposition);
  if (Error != ERROR_SUCCESS) return false;
  // RegCreateKeyExW also succeeds by opening an existing key, and then ignores the access list
  // passed to it. Only a newly created key is sure to carry that list.
  if (disposition != REG_CREATED_NEW_KEY) {
    // Someone made it between the deletion and now: not ours.
    Error = ERROR_ALREADY_EXISTS;
    return false;
  }
  Error = RegSetValueExW(key.Get(), kKeyValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(Key.data()),
                         static_cast<DWORD>(Key.size()));
  if (Error != ERROR_SUCCESS) return false;
  // Without its key a journal is refused whole, so the key is forced onto the disk before the
  // first line is written.
  RegFlushKey(key.Get());
  return true;
}

// The run's key, or empty when there is none of the right kind.
std::string LoadSealKey(const Text& JournalPath) {
  win::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPathW(JournalPath).c_str(), 0, KEY_QUERY_VALUE | kView32, key.Put()) !=
      ERROR_SUCCESS)
    return {};
  std::string bytes(kKeyBytes, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(bytes.size());
  // A longer value fails the query itself, since the buffer holds 32 bytes; a shorter one succeeds
  // and is caught by the size check.
  if (RegQueryValueExW(key.Get(), kKeyValue, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size != kKeyBytes)
    return {};
  return bytes;
}

// False with the system's error code in Error. Nobody may write the file
// while it is read: a program that has it open for writing (the run that
// writes it) makes this fail with ERROR_SHARING_VIOLATION.
bool ReadWholeFile(const Text& Path, std::string& Bytes, uint32_t& Error) {
  File file;
  Error = 0;
  if (!file.OpenForReading(Path, FileShare::Read, FileReading::Sequential)) {
    Error = file.Error();
    return false;
  }
  uint64_t size = 0;
  // A journal holds a line per record: far below this.
  if (!file.Size(size) || size > (512ull << 20)) return false;
  Bytes.assign(static_cast<size_t>(size), '\0');
  return file.ReadExactlyAt(0, Bytes.data(), Bytes.size());
}

JournalContents Rejected(Text Reason) {
  JournalContents contents;
  contents.Kind = JournalContents::State::Rejected;
  contents.Reason = std::move(Reason);
  return contents;
}

// Whether Path lies in the journal folder, the one place where the setup
// writes journals (the user's temporary folder of earlier versions is only
// read).
bool InJournalFolder(const Text& Path) { return UpperCaseText(FolderPart(Path)) == UpperCaseText(JournalFolderPath()); }

// The file at Path itself (a link is not followed), opened to be renamed or
// deleted through its handle; empty with the thread's last error set when
// there is none or it cannot be opened.
win::UniqueHandle OpenToRemove(const Text& Path) {
  return win::UniqueHandle(CreateFileW(W(Path), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool DeleteByHandle(HANDLE File) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(File, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool RenameByHandle(HANDLE File, const Text& To, bool Replace) {
  const std::wstring target = W(To);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = Replace ? TRUE : FALSE;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  return SetFileInformationByHandle(File, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

// Whether the last error of OpenToRemove says that there is no such file.
bool NothingThere() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Deletes the file at Path through its handle: true when it is gone or was
// never there.
bool DeleteJournalFile(const Text& Path) {
  win::UniqueHandle file = OpenToRemove(Path);
  if (!file) return NothingThere();
  return DeleteByHandle(file.Get());
}

// The switch is one object for the whole process, created on first use, so it applies to every
// journal.
std::function<bool(const Text&)>& KillSwitch() {
  static std::function<bool(const Text&)> sw;
  return sw;
}

std::function<bool(const Text&)>& FailSwitch() {
  static std::function<bool(const Text&)> sw;
  return sw;
}

}  // namespace

// HMAC-SHA256 with one key, line after line.
class ScriptJournal::Sealer {
 public:
  explicit Sealer(const std::string& Key) : key_(Key), algorithm_(Algorithm()) {
    // One keyed hash serves every line where the system lets a hash start
    // again after its result (Windows 8 and later): a hash made and
    // destroyed for every line takes the process heap twice a line, which
    // the extraction's threads use for every file at the same time.
    if (algorithm_ && !Ok(BCryptCreateHash(algorithm_, reusable_.Put(), nullptr, 0, KeyBytes(),
                                           static_cast<ULONG>(key_.size()), BCRYPT_HASH_REUSABLE_FLAG)))
      reusable_.Release();  // nothing was made
  }
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  // The seal of Line after the line whose seal was Previous (empty for the
  // first line); empty text when the system cannot compute it.
  std::string Seal(const std::string& Previous, const std::string& Line) {
    if (!algorithm_) return {};
    win::UniqueCngHash own;
    BCRYPT_HASH_HANDLE hash = reusable_.Get();
    if (!hash) {
      if (!Ok(BCryptCreateHash(algorithm_, own.Put(), nullptr, 0, KeyBytes(), static_cast<ULONG>(key_.size()), 0)))
        return {};
      hash = own.Get();
    }
    unsigned char digest[32] = {};
    const bool done = Ok(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(Previous.data())),
                                        static_cast<ULONG>(Previous.size()), 0)) &&
                      Ok(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(Line.data())),
                                        static_cast<ULONG>(Line.size()), 0)) &&
                      Ok(BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (!done) {
      // A reused hash that failed half-way holds a part of a line: the
      // next line gets a hash of its own.
      reusable_.Reset();
      return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string seal;
    for (size_t i = 0; i < kSealDigits / 2; ++i) {
      seal += digits[digest[i] >> 4];
      seal += digits[digest[i] & 15];
    }
    return seal;
  }

 private:
  PUCHAR KeyBytes() const { return reinterpret_cast<PUCHAR>(const_cast<char*>(key_.data())); }

  // HMAC-SHA-256, opened once for the process: a journal seals every line,
  // and opening the algorithm costs more than sealing one.
  static BCRYPT_ALG_HANDLE Algorithm() {
    static const win::UniqueCngAlgorithm opened = [] {
      win::UniqueCngAlgorithm algorithm;
      if (!Ok(BCryptOpenAlgorithmProvider(algorithm.Put(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                          BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        algorithm.Release();  // nothing was opened
      return algorithm;
    }();
    return opened.Get();
  }

  std::string key_;
  BCRYPT_ALG_HANDLE algorithm_;
  win::UniqueCngHash reusable_;
};

ScriptJournal::ScriptJournal() = default;
ScriptJournal::~ScriptJournal() = default;

void ScriptJournal::SetKillSwitchForTests(std::function<bool(const Text& Line)> Switch) {
  KillSwitch() = std::move(Switch);
}

void ScriptJournal::SetFailSwitchForTests(std::function<bool(const Text& Line)> Switch) {
  FailSwitch() = std::move(Switch);
}

void ScriptJournal::KillWhenSwitched(const Text& Line) {
  if (FailSwitch() && FailSwitch()(Line)) throw AppError(u"Der Schritt ist f\u00FCr einen Test fehlgeschlagen.");
  if (!KillSwitch() || !KillSwitch()(Line)) return;
  // A killed process loses what it had not written yet.
  held_.clear();
  heldLines_.clear();
  Release();
  throw AppError(u"Der Lauf wurde f\u00FCr einen Test abgebrochen.");
}

Text ScriptJournal::PathFor(const Text& UninstallFolderName) {
  // The uninstall folder's own name, without its trailing separator.
  return JournalFolderPath() + LastSegment(WithoutSeparator(UninstallFolderName)) + u".journal";
}

Text ScriptJournal::EarlierPathFor(const Text& UninstallFolderName) {
  std::vector<wchar_t> buffer(MAX_PATH + 2, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  Text folder = (length == 0 || length >= buffer.size()) ? Text(u"C:\\") : FromW(buffer.data(), length);
  if (folder.back() != u'\\') folder += u'\\';
  return folder + LastSegment(WithoutSeparator(UninstallFolderName)) + u".install-journal";
}

// Only the last segment of the path goes into the key name, so journals of the same file name in
// different folders would share one key.
Text ScriptJournal::KeyPathFor(const Text& JournalPath) { return u"SOFTWARE\\" + LastSegment(JournalPath); }

void ScriptJournal::Begin(const Text& Path, const Text& FirstLine) {
  Discard();
  path_ = Path;
  if (InJournalFolder(Path)) {
    Text problem;
    if (!PrepareJournalFolder(JournalFolderPath(), problem)) throw AppError(problem);
  }
  // A journal that the start could not delete (another program held it)
  // goes first: the new one is made as a new file, never through a file or
  // link already at its name.
  if (!DeleteJournalFile(Path)) RaiseJournalError(Path, GetLastError());
  key_.assign(kKeyBytes, '\0');
  if (!Ok(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(key_.data()), static_cast<ULONG>(key_.size()),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    RaiseJournalError(Path, ERROR_GEN_FAILURE);
  DWORD error = 0;
  if (!StoreSealKey(Path, key_, error)) RaiseJournalError(Path, error);
  seal_.clear();
  if (!file_.CreateForWriting(Path, FileCreation::New, FileShare::Read)) {
    error = file_.Error();
    DeleteSealKey(Path);
    RaiseJournalError(Path, error);
  }
  Write("\xEF\xBB\xBF");
  Write(SealedLine(FirstLine));
  unflushed_ = true;
  Flush();
}

void ScriptJournal::Add(const Text& Line) {
  if (!file_.IsOpen()) return;
  const std::string sealed = SealedLine(Line);
  unflushed_ = true;
  // What a record put at its path (a fingerprint) follows its record and
  // changes nothing itself: it waits for the next line or flush and goes out
  // in that write, so that the fingerprints cost no write of their own. A
  // run killed in between leaves its record without the fingerprint, which
  // the recovery then carries out as recorded.
  if (IsContentLine(Line)) {
    held_ += sealed;
    heldLines_.push_back(Line);
    return;
  }
  held_ += sealed;
  heldLines_.push_back(Line);
  WriteHeld();
  // A file that the run did not make moves away right after its line: the
  // line must be on the disk first, or a power cut could leave the move
  // without its record. The records of new files may wait for the batch.
  if (ParseRecord(Line).Kind == RecordKind::Move || GetTickCount64() - lastFlush_ >= FlushAfterMs) Flush();
  std::vector<Text> written;
  written.swap(writtenLines_);
  for (const Text& line : written) KillWhenSwitched(line);
}

void ScriptJournal::WriteHeld() {
  if (held_.empty()) return;
  Write(held_);
  held_.clear();
  for (Text& line : heldLines_) {
    NoteDiskStep(DiskStep::Write, line);
    writtenLines_.push_back(std::move(line));
  }
  heldLines_.clear();
}

void ScriptJournal::Flush() {
  if (!file_.IsOpen()) return;
  WriteHeld();
  if (unflushed_) NoteDiskStep(DiskStep::Flush, path_);
  if (unflushed_ && !file_.Flush()) RaiseJournalError(path_, file_.Error());
  unflushed_ = false;
  lastFlush_ = GetTickCount64();
}

// An inactive journal, also one just released, counts as success and no file is touched. The file
// is closed before Remove because it was opened without sharing deletion.
bool ScriptJournal::Discard() {
  if (!file_.IsOpen()) return true;
  KillWhenSwitched(Text());
  file_.Close();
  unflushed_ = false;
  return Remove(path_);
}

void ScriptJournal::Release() {
  if (file_.IsOpen()) {
    try {
      WriteHeld();
    } catch (const AppError&) {
      // The journal stays as far as it was written.
    }
  }
  file_.Close();
  unflushed_ = false;
}

std::string ScriptJournal::SealedLine(const Text& Line) {
  const std::string bytes = TextToUtf8(Line);
  if (!sealer_) sealer_ = std::make_unique<Sealer>(key_);
  const std::string seal = sealer_->Seal(seal_, bytes);
  if (seal.empty()) RaiseJournalError(path_, ERROR_GEN_FAILURE);
  seal_ = seal;
  return seal + " " + bytes + "\r\n";
}

void ScriptJournal::Write(const std::string& Bytes) {
  // A failed write that left no error code is reported as a full disk.
  if (!file_.Write(Bytes.data(), Bytes.size()))
    RaiseJournalError(path_, file_.Error() != 0 ? file_.Error() : ERROR_DISK_FULL);
}

JournalContents ScriptJournal::Read(const Text& Path) {
  const DWORD attributes = GetFileAttributesW(W(Path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Rejected(u"Es ist ein Ordner.");
  std::string bytes;
  uint32_t error = 0;
  if (!ReadWholeFile(Path, bytes, error)) {
    if (error != ERROR_SHARING_VIOLATION) return Rejected(u"Es kann nicht gelesen werden.");
    JournalContents inUse;
    inUse.Kind = JournalContents::State::InUse;
    inUse.Reason = u"Ein laufendes Setup schreibt es.";
    return inUse;
  }
  const std::string key = LoadSealKey(Path);
  if (key.empty()) return Rejected(u"Zu ihm gibt es keinen Schl\u00FCssel eines Setups.");
  static const std::string bom = "\xEF\xBB\xBF";
  if (bytes.compare(0, bom.size(), bom) != 0) return Rejected(u"Es beginnt nicht wie ein Protokoll des Setups.");

  Sealer sealer(key);
  JournalContents contents;
  std::string previous;
  size_t start = bom.size();
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    const size_t number = contents.Lines.size() + 1;
    if (line.size() <= kSealDigits || line[kSealDigits] != ' ')
      return Rejected(Fmt(u"Zeile %s tr\u00E4gt kein Siegel.", IntToText(static_cast<long long>(number))));
    const std::string seal = line.substr(0, kSealDigits);
    const std::string record = line.substr(kSealDigits + 1);
    const std::string expected = sealer.Seal(previous, record);
    unsigned difference = expected.size() == seal.size() ? 0 : 1;
    for (size_t i = 0; i < seal.size() && i < expected.size(); ++i)
      difference |= static_cast<unsigned char>(seal[i] ^ expected[i]);
    if (expected.empty() || difference != 0)
      return Rejected(
          Fmt(u"Zeile %s tr\u00E4gt nicht das Siegel dieses Setups.", IntToText(static_cast<long long>(number))));
    previous = seal;
    contents.Lines.push_back(TextFromUtf8(record));
  }
  // What follows the last line end is a line cut short by the kill: its
  // change was never made.
  if (contents.Lines.empty()) return Rejected(u"Es enth\u00E4lt keine Zeile.");
  contents.Kind = JournalContents::State::Sealed;
  return contents;
}

bool ScriptJournal::Remove(const Text& Path) {
  win::UniqueHandle file = OpenToRemove(Path);
  if (!file) {
    if (!NothingThere()) return false;
    // A key without its journal. Outside the journal folder (an earlier
    // version's place in a user's temporary folder) the key's name is the
    // same for the journal of every account, so it may be another's: it
    // stays.
    if (InJournalFolder(Path)) DeleteSealKey(Path);
    return true;
  }
  // A journal that stays keeps its key: the next start must still know it
  // for one of this setup's runs.
  if (!DeleteByHandle(file.Get())) return false;
  file.Reset();
  DeleteSealKey(Path);
  return true;
}

Text ScriptJournal::SetAside(const Text& Path) {
  const Text aside = Path + u".abgewiesen";
  // Outside the journal folder a refused journal's key may be that of
  // another account's journal (see Remove): it stays, and so does an older
  // file at the aside name, which might not be the user's own.
  const bool ours = InJournalFolder(Path);
  if (ours) DeleteSealKey(Path);
  win::UniqueHandle file = OpenToRemove(Path);
  if (!file) return Text();
  if (RenameByHandle(file.Get(), aside, ours)) return aside;
  DeleteByHandle(file.Get());
  return Text();
}
