// The archive layer on libzip. The platform's details (file creation,
// renaming, error codes) are in ZipArchive.win.cpp and ZipArchive.native.cpp;
// everything here is the same on Windows and Linux.
#include "archive/ZipArchive.h"

#include <zip.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "system/DebugLog.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/FolderWalk.h"
#include "system/SystemErrors.h"
#include "text/ScopeGuard.h"
#include "archive/ZipArchivePlatform.h"
#include "archive/ZipCountedNames.h"
#include "archive/ZipEntryReader.h"
#include "archive/ZipFileSource.h"

using namespace zipplatform;

namespace {

// Read buffer of one extraction; the peak memory of an extraction does not
// depend on the size of the entry or of the archive. Small enough to stay in
// the processor's cache between being filled and being written: with 256 KiB
// the system spent more than twice as long copying each write.
constexpr size_t kBufferSize = 64 * 1024;

const PathSyntax kSyntax = kSystemPathSyntax;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

Text ToPlatformSeparators(TextView name) {
  Text result(name);
  for (char16_t& c : result) {
    if (IsSeparator(c)) c = PathSeparator(kSyntax);
  }
  return result;
}

Text DescribeZipError(int code) {
  switch (code) {
    case ZIP_ER_NOENT: return u"Datei nicht gefunden";
    case ZIP_ER_OPEN: return u"Datei kann nicht geöffnet werden";
    case ZIP_ER_NOZIP: return u"keine ZIP-Datei";
    case ZIP_ER_READ: return u"Lesefehler";
    case ZIP_ER_SEEK: return u"Positionierfehler beim Lesen";
    case ZIP_ER_CRC: return u"Prüfsumme falsch, die Daten sind beschädigt";
    case ZIP_ER_INCONS: return u"Archiv beschädigt (inkonsistent)";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return u"komprimierte Daten beschädigt";
    case ZIP_ER_EOF: return u"unerwartetes Ende der Daten";
    case ZIP_ER_MEMORY: return u"zu wenig Arbeitsspeicher";
    case ZIP_ER_COMPNOTSUPP: return u"Kompressionsverfahren wird nicht unterstützt";
    case ZIP_ER_ENCRNOTSUPP: return u"Verschlüsselungsverfahren wird nicht unterstützt";
    case ZIP_ER_NOPASSWD: return u"kein Passwort angegeben";
    case ZIP_ER_WRONGPASSWD: return u"falsches Passwort";
    case ZIP_ER_MULTIDISK: return u"mehrteilige Archive werden nicht unterstützt";
    default: break;
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Text text = TextFromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

ZipStatus StatusForZipError(int code) {
  switch (code) {
    case ZIP_ER_OK: return ZipStatus::Ok;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ZipStatus::WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF: return ZipStatus::DataError;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK: return ZipStatus::Unsupported;
    default: return ZipStatus::ReadError;
  }
}

// A failure as a value: nothing logged, nothing published. Workers make
// these; the thread that acts on a failure reports it (ReportZipFailure).
ZipResult Unreported(ZipStatus status, int zipError, uint32_t systemError, Text message) {
  ZipResult result;
  result.Status = status;
  result.ZipError = zipError;
  result.SystemError = systemError != 0 ? systemError : SystemCodeFor(status, zipError);
  result.Message = std::move(message);
  return result;
}

ZipResult Failure(ZipStatus status, int zipError, uint32_t systemError, Text message) {
  return ReportZipFailure(Unreported(status, zipError, systemError, std::move(message)));
}

ZipResult EntryZipFailure(const Text& name, int zipError) {
  return Unreported(StatusForZipError(zipError), zipError, 0,
                    Fmt(u"Fehler beim Entpacken von \"%s\": %s (ZIP-Fehler %d).", name,
                        DescribeZipError(zipError), zipError));
}

ZipResult WriteFailure(const Text& what, const Text& path, uint32_t code) {
  // The system's message, or the bare number when it has none.
  Text reason = SystemMessageText(code);
  if (reason.empty()) reason = UIntToText(code);
  return Unreported(ZipStatus::WriteError, 0, code,
                    Fmt(u"%s \"%s\" fehlgeschlagen: %s (Code %u).", what, path, reason, code));
}

// Counter that makes temporary names unique within the process (whichever
// thread asks); the process id makes them unique between processes.
unsigned NextTemporaryNumber() {
  static std::atomic<unsigned> counter{0};
  return ++counter;
}

Text HexText(unsigned long long value) {
  static const char16_t digits[] = u"0123456789abcdef";
  Text text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// ---- The rule for entry names ----------------------------------------------

EntryNameVerdict Refused(EntryNameFault fault, Text reason) {
  EntryNameVerdict verdict;
  verdict.Fault = fault;
  verdict.Reason = std::move(reason);
  verdict.SystemError = fault == EntryNameFault::TooLong ? kPathTooLongError
                                                         : SystemCodeFor(ZipStatus::UnsafeName, 0);
  return verdict;
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// A segment that Windows takes for a device: the text before its first dot,
// without the blanks at its end, is a device name in any letter case.
bool IsDeviceName(TextView segment) {
  TextView stem = segment.substr(0, segment.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  Text upper;
  for (char16_t c : stem) upper += UpperAscii(c);
  static const TextView kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (TextView name : kNames) {
    if (upper == name) return true;
  }
  if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
    const char16_t digit = upper[3];
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
  }
  return false;
}

EntryNameVerdict JudgeSegment(TextView segment) {
  if (segment == u"..") {
    return Refused(EntryNameFault::ParentSegment, u"Der Abschnitt \"..\" führt aus dem Zielordner heraus");
  }
  if (segment == u".") return Refused(EntryNameFault::DotSegment, u"Der Name enthält den Abschnitt \".\"");
  if (segment.empty()) {
    return Refused(EntryNameFault::EmptySegment, u"Der Name enthält zwei Trennzeichen hintereinander");
  }
  if (segment.back() == u'.' || segment.back() == u' ') {
    return Refused(EntryNameFault::TrailingDotOrBlank,
                   Fmt(u"Der Abschnitt \"%s\" endet mit einem Punkt oder Leerzeichen, das Windows weglässt",
                       EntryNameForMessage(segment)));
  }
  if (IsDeviceName(segment)) {
    return Refused(EntryNameFault::DeviceName,
                   Fmt(u"\"%s\" ist ein Gerätename von Windows", EntryNameForMessage(segment)));
  }
  return {};
}

// The path where the name lands below the base folder, as the system reads it.
EntryNameVerdict JudgeTarget(TextView name, const Text& baseFolder) {
  const bool folder = IsSeparator(name.back());
  const Text base = WithSeparator(baseFolder, kSyntax);
  const Text relative = ToPlatformSeparators(name);
  const Text full = SystemFullPath(base + relative);
  const SystemPathLimits limits = PathLimits();
  if (!full.empty() && (!FitsPathLimits(full, folder) || !FitsPathLimits(FolderPart(full, kSyntax), true))) {
    return Refused(EntryNameFault::TooLong,
                   Fmt(u"Sein Zielpfad ist mit %u Zeichen länger, als das System zulässt (höchstens %u Zeichen, "
                       u"%u je Ordner- oder Dateiname)",
                       static_cast<unsigned long long>(full.size()),
                       static_cast<unsigned long long>(folder ? limits.Folder : limits.File),
                       static_cast<unsigned long long>(limits.Segment)));
  }
  const Text baseFull = SystemFullPath(base);
  if (full.empty() || baseFull.empty() || full != baseFull + relative) {
    return Refused(EntryNameFault::Rewritten,
                   Fmt(u"Das System würde seinen Zielpfad als \"%s\" lesen", EntryNameForMessage(full)));
  }
  return {};
}

}  // namespace

EntryNameVerdict JudgeEntryName(TextView name, const Text& baseFolder) {
  if (name.empty()) return Refused(EntryNameFault::Empty, u"Der Name ist leer");
  for (char16_t c : name) {
    if (c < 0x20) {
      return Refused(EntryNameFault::ControlCharacter,
                     Fmt(u"Der Name enthält ein Steuerzeichen (Code %u)", static_cast<unsigned long long>(c)));
    }
  }
  if (IsSeparator(name.front())) {
    return Refused(EntryNameFault::Absolute,
                   u"Der Name beginnt mit einem Trennzeichen und führt aus dem Zielordner heraus");
  }
  if (name.find(u':') != TextView::npos) {
    return Refused(EntryNameFault::Colon, u"Der Name enthält einen Doppelpunkt (Laufwerk oder Datenstrom)");
  }
  const size_t reserved = name.find_first_of(u"<>\"|?*");
  if (reserved != TextView::npos) {
    return Refused(EntryNameFault::ReservedCharacter,
                   Fmt(u"Der Name enthält das Zeichen \"%s\", das Windows in Namen nicht zulässt",
                       Text(1, name[reserved])));
  }
  // Every segment; the separator that ends a folder entry opens none.
  const size_t end = IsSeparator(name.back()) ? name.size() - 1 : name.size();
  for (size_t start = 0; start <= end;) {
    size_t stop = start;
    while (stop < end && !IsSeparator(name[stop])) ++stop;
    const EntryNameVerdict verdict = JudgeSegment(name.substr(start, stop - start));
    if (!verdict.Ok()) return verdict;
    start = stop + 1;
  }
  if (baseFolder.empty()) return {};
  return JudgeTarget(name, baseFolder);
}

Text EntryNameForMessage(TextView name) {
  const Text shown = WithVisibleControls(name);
  constexpr size_t kHead = 60;
  constexpr size_t kTail = 40;
  if (shown.size() <= kHead + kTail + 20) return shown;
  return shown.substr(0, kHead) + u" … " + shown.substr(shown.size() - kTail) + u" (" + UIntToText(name.size()) +
         u" Zeichen)";
}

Text ZipWindowsName(TextView name) {
  Text result(name);
  for (char16_t& c : result) {
    if (c == u'/') c = u'\\';
  }
  return result;
}

// ---- Reading entries ---------------------------------------------------------

const ZipResult& ReportZipFailure(const ZipResult& result) {
  if (!result.Ok()) {
    DebugLog(3, 0, result.Message);
    PublishError(result.SystemError);
  }
  return result;
}

ZipDirectory::~ZipDirectory() {
  if (archive_) zip_discard(archive_);
}

namespace {

ZipResult OpenFailure(const Text& path, int code, uint32_t system) {
  const bool unreadable = code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_NOZIP ||
                          code == ZIP_ER_INCONS || code == ZIP_ER_READ || code == ZIP_ER_SEEK;
  return Unreported(unreadable ? ZipStatus::OpenFailed : StatusForZipError(code), code, system,
                    Fmt(u"Die Datendatei \"%s\" kann nicht gelesen werden: %s (ZIP-Fehler %d).", path,
                        DescribeZipError(code), code));
}

}  // namespace

ZipResult ZipDirectory::Open(const Text& path, std::shared_ptr<ZipDirectory>& directory) {
  static std::once_flag settled;
  std::call_once(settled, SettleLocalTimeZone);
  directory.reset();
  zip_error_t error;
  zip_error_init(&error);
  ZipFileSourceError openError;
  zip_t* archive = nullptr;
  zip_source_t* source = CreateZipFileSource(path, openError);
  if (source) {
    archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) zip_source_free(source);
  }
  if (archive) {
    zip_error_fini(&error);
    directory.reset(new ZipDirectory());
    directory->archive_ = archive;
    directory->path_ = path;
    return {};
  }
  const int code = source ? zip_error_code_zip(&error) : openError.ZipError;
  // The platform's reason (missing file, no access) says more.
  const uint32_t system = source ? 0 : openError.SystemError;
  zip_error_fini(&error);
  return OpenFailure(path, code, system);
}

ZipEntryReader::ZipEntryReader(std::shared_ptr<const ZipDirectory> directory) : directory_(std::move(directory)) {}

ZipEntryReader::~ZipEntryReader() {
  // Every entry's chain of sources, which holds the data source, went with
  // its Stage.
  if (data_) zip_source_free(data_);
}

ZipResult ZipEntryReader::Open() {
  if (data_) return {};
  ZipFileSourceError openError;
  data_ = CreateZipFileSource(directory_->Path(), openError);
  if (!data_) return OpenFailure(directory_->Path(), openError.ZipError, openError.SystemError);
  buffer_.resize(kBufferSize);
  return {};
}

ZipResult ZipEntryReader::Stage(size_t index, const ZipEntry& entry, const std::string& password, const Text& target,
                                Text& temporary, const ZipStageHooks& hooks) {
  const ZipResult opened = Open();
  if (!opened.Ok()) return opened;
  // The entry's chain of sources is made and freed under the directory's
  // lock; it reads through this reader's own source, without the lock.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file = nullptr;
  {
    std::lock_guard<PoolMutex> lock(directory_->Lock());
    file = zip_source_entry_from(directory_->Archive(), data_, index, 0, password.empty() ? nullptr : password.c_str(),
                                 &error);
  }
  const int made = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!file) return EntryZipFailure(entry.Name, made);
  const auto freeFile = OnScopeExit([this, file] {
    std::lock_guard<PoolMutex> lock(directory_->Lock());
    zip_source_free(file);
  });
  // Opening checks the password (and derives the keys of an AES entry).
  if (zip_source_open(file) < 0) return EntryZipFailure(entry.Name, zip_error_code_zip(zip_source_error(file)));

  // The temporary file sits beside the target, so that the final rename
  // stays on one volume. A free target is written directly: a new file that
  // fails half-way is removed below, and its record covers a killed run.
  uint32_t systemError = 0;
  File output;  // a new file written from start to end
  bool inPlace = hooks.TargetIsFree;
  for (int attempt = 0;; ++attempt) {
    temporary = inPlace ? target
                        : target + u".~" + HexText(ProcessNumber()) + u"-" + HexText(NextTemporaryNumber()) + u".tmp";
    if (output.CreateForWriting(temporary, FileCreation::New, FileShare::None)) break;
    systemError = output.Error();
    if (inPlace && IsNameTaken(systemError)) {
      inPlace = false;  // something came there meanwhile: the temporary way
      continue;
    }
    if (IsFolderMissing(systemError) && hooks.RemakeFolder && attempt == 0) {
      if (!hooks.RemakeFolder(systemError)) {
        return WriteFailure(u"Anlegen des Ordners", FolderPart(target, kSyntax), systemError);
      }
      continue;
    }
    if (!IsNameTaken(systemError) || attempt >= 100) return WriteFailure(u"Schreiben von", target, systemError);
  }
  // A failure on the way, or an abort, leaves no temporary file behind.
  auto removeTemporary = OnScopeExit([&output, &temporary] {
    output.Close();
    RemoveFile(temporary);
    temporary.clear();
  });

  uint8_t* buffer = buffer_.data();
  uint64_t total = 0;
  for (;;) {
    if (hooks.Abort && hooks.Abort->load(std::memory_order_relaxed)) {
      return Unreported(ZipStatus::WriteError, 0, 0, u"Entpacken abgebrochen.");
    }
    const zip_int64_t got = zip_source_read(file, buffer, buffer_.size());
    if (got < 0) return EntryZipFailure(entry.Name, zip_error_code_zip(zip_source_error(file)));
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (!output.Write(buffer, static_cast<size_t>(got))) {
      return WriteFailure(u"Schreiben von", target, output.Error() != 0 ? output.Error() : WriteStoppedCode());
    }
  }
  if (total != entry.Size) {
    // libzip checks the size as well; this catches an entry whose data ends
    // early without a checksum to notice it.
    return EntryZipFailure(entry.Name, ZIP_ER_INCONS);
  }
  // The time comes from the archive's directory, already in memory.
  if (entry.Modified > 0) output.SetModified(entry.Modified);
  if (!output.Close()) return WriteFailure(u"Schreiben von", target, output.Error());
  removeTemporary.Release();
  return {};
}

ZipResult PlaceStagedFile(const Text& temporary, const Text& target, bool keepTemporaryOnFailure) {
  if (temporary == target) return {};  // written in place
  uint32_t systemError = 0;
  if (ReplaceWithFile(temporary, target, systemError)) return {};
  if (!keepTemporaryOnFailure) RemoveFile(temporary);
  return ReportZipFailure(WriteFailure(u"Ersetzen von", target, systemError));
}

void DiscardStagedFile(const Text& temporary) {
  if (!temporary.empty()) RemoveFile(temporary);
}

// ---- The archive ------------------------------------------------------------

struct ZipArchive::Handle {
  explicit Handle(std::shared_ptr<ZipDirectory> Directory) : directory(Directory), reader(std::move(Directory)) {}
  std::shared_ptr<ZipDirectory> directory;  // shared with the extraction workers
  ZipEntryReader reader;
  Text knownFolder;  // where the last entry went; it exists
};

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;

void ZipArchive::Close() {
  handle_.reset();
  // The list's memory goes too (an entry holds its name and sizes).
  std::vector<ZipEntry>().swap(entries_);
  path_.clear();
}

bool ZipArchive::IsOpen() const { return handle_ != nullptr; }

std::shared_ptr<const ZipDirectory> ZipArchive::Directory() const { return handle_ ? handle_->directory : nullptr; }

void ZipArchive::SetPassword(const Text& password) { password_ = TextToUtf8(password); }

ZipResult ZipArchive::Open(const Text& path) {
  Close();
  std::shared_ptr<ZipDirectory> directory;
  const ZipResult opened = ZipDirectory::Open(path, directory);
  if (!opened.Ok()) return ReportZipFailure(opened);
  zip_t* archive = directory->Archive();
  auto handle = std::make_unique<Handle>(std::move(directory));

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A counted name that holds a NUL byte is taken as it is counted, so that
  // the name's judgement refuses it (a control character).
  const std::vector<std::string> heldNul = NamesHoldingNul(path);
  const bool nulKnown = heldNul.size() == static_cast<size_t>(count);
  // Names flagged as UTF-8 (or carrying a Unicode path field) come as
  // UTF-8; others are decoded as code page 437 unless they are valid UTF-8
  // (which turns their control bytes into symbols). libzip hands an
  // embedded NUL byte over as a blank or cuts the name there, so such a
  // name comes from the directory's counted bytes (ZipCountedNames.h).
  // libzip's copies of the names go before the list's own are made, which
  // then take their place in memory instead of coming beside them: the
  // names pass through one block, measured first.
  size_t nameBytes = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name) nameBytes += std::strlen(name);
  }
  std::string names;
  names.reserve(nameBytes);
  std::vector<size_t> nameEnds;
  nameEnds.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name) names += name;
    nameEnds.push_back(names.size());
  }
  // Reading an entry needs none of libzip's names.
  zip_release_names(archive);
  std::vector<ZipEntry> entries;
  entries.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ZipEntry entry;
    const size_t nameAt = i == 0 ? 0 : nameEnds[static_cast<size_t>(i) - 1];
    entry.Name = TextFromUtf8(std::string_view(names).substr(nameAt, nameEnds[static_cast<size_t>(i)] - nameAt));
    if (nulKnown && !heldNul[static_cast<size_t>(i)].empty()) entry.Name = TextFromUtf8(heldNul[static_cast<size_t>(i)]);
    entry.IsFolder = !entry.Name.empty() && IsSeparator(entry.Name.back());
    entry.SafeName = JudgeEntryName(entry.Name).Ok();
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) entry.Size = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) entry.CompressedSize = st.comp_size;
      if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) entry.Encrypted = st.encryption_method != ZIP_EM_NONE;
      // WinZip's AES entries (AE-2) store no CRC: their directory field is 0.
      const bool aes = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                       (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
                        st.encryption_method == ZIP_EM_AES_256);
      if ((st.valid & ZIP_STAT_CRC) && !aes) {
        entry.Crc = st.crc;
        entry.HasCrc = true;
      }
      if (st.valid & ZIP_STAT_MTIME) entry.Modified = st.mtime;
    }
    entries.push_back(std::move(entry));
  }
  handle_ = std::move(handle);
  entries_ = std::move(entries);
  path_ = path;
  return {};
}

uint64_t ZipArchive::TotalSize() const {
  uint64_t sum = 0;
  for (const ZipEntry& entry : entries_) sum += entry.Size;
  return sum;
}

ZipResult ZipArchive::Extract(size_t index, const Text& baseFolder, const ZipExtractOptions& options) {
  if (!handle_ || index >= entries_.size()) {
    return Failure(ZipStatus::NotOpen, ZIP_ER_INVAL, 0,
                   Fmt(u"Archiveintrag %u ist nicht vorhanden.", static_cast<unsigned long long>(index)));
  }
  const ZipEntry& entry = entries_[index];
  // Where the entry lands: the name and, where something is written below
  // the base folder, the path it gets there are judged before anything is
  // made.
  Text relative = ToPlatformSeparators(entry.Name);
  if (!options.KeepFolders) relative = LastSegment(relative, kSyntax);
  EntryNameVerdict verdict = entry.SafeName ? EntryNameVerdict() : JudgeEntryName(entry.Name);
  if (verdict.Ok() && !relative.empty()) verdict = JudgeEntryName(relative, baseFolder);
  if (!verdict.Ok()) {
    return Failure(ZipStatus::UnsafeName, 0, verdict.SystemError,
                   Fmt(u"Der Archiveintrag \"%s\" wird nicht entpackt. %s.", EntryNameForMessage(entry.Name),
                       verdict.Reason));
  }
  const Text target = WithSeparator(baseFolder, kSyntax) + relative;

  uint32_t systemError = 0;
  if (entry.IsFolder) {
    if (options.CreateFolders ? MakeFolderChain(target, systemError) : FolderExists(target)) return {};
    if (systemError == 0) systemError = kPathNotFoundError;
    return ReportZipFailure(WriteFailure(u"Anlegen des Ordners", target, systemError));
  }

  const Text folder = FolderPart(target, kSyntax);
  // Entries come folder by folder: the folder made or found for the last
  // entry is not looked up again (if it vanished meanwhile, creating the
  // file fails and the folder is made once more).
  auto makeFolder = [this, &folder](uint32_t& error) {
    handle_->knownFolder.clear();
    if (!MakeFolderChain(folder, error)) return false;
    handle_->knownFolder = folder;
    return true;
  };
  if (options.CreateFolders && folder != handle_->knownFolder && !makeFolder(systemError)) {
    return ReportZipFailure(WriteFailure(u"Anlegen des Ordners", folder, systemError));
  }
  ZipStageHooks hooks;
  if (options.CreateFolders) hooks.RemakeFolder = makeFolder;
  Text temporary;
  const ZipResult staged = handle_->reader.Stage(index, entry, password_, target, temporary, hooks);
  if (!staged.Ok()) return ReportZipFailure(staged);
  return PlaceStagedFile(temporary, target);
}

uint64_t ZipTotalSize(const Text& path) {
  ZipArchive archive;
  if (!archive.Open(path)) return 0;
  return archive.TotalSize();
}
