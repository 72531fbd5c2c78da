/*
 * Builds security descriptors from two fixed SDDL strings, puts them on folders and files, and
 * judges the owner and list an object already has. A list goes on while a folder is made, or later
 * by path or open handle, and each success ends in Report, which passes path and descriptor to the
 * installed probe. Judging by handle asks the installed reader first. Its SDDL answer and the
 * system's own descriptor both end in the same JudgeAccessList on a descriptor. Probe and reader
 * are process-wide and have no lock, so they are to be set while no other thread works here.
 */
#include "system/AccessLists.win.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "text/ScopeGuard.h"
#include "text/Text.win.h"

namespace {

// A static inside the function exists from its first use on, whatever order the program's other
// statics start in. The reference lets the setter replace it in place.
std::function<void(const Text&, const Text&)>& Probe() {
  static std::function<void(const Text&, const Text&)> probe;
  return probe;
}

// A descriptor made from SDDL, freed with its owner.
class Descriptor {
 public:
  // A failed conversion leaves null and the system's last error. MakeFolderWithAccessList reads
  // that error right after construction, so nothing that could reset it belongs after the call.
  explicit Descriptor(const Text& Sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(Sddl), SDDL_REVISION_1, &descriptor_, nullptr))
      descriptor_ = nullptr;
  }
  ~Descriptor() {
    if (descriptor_) LocalFree(descriptor_);
  }
  // A copy would free the same block a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ != nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The descriptor's owner and list in SDDL, as the probe reports them.
Text SddlOf(PSECURITY_DESCRIPTOR Descriptor) {
  LPWSTR text = nullptr;
  // The group is asked for too, so a descriptor from AccessListSddl comes back with its "G:BA"
  // part.
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(Descriptor, SDDL_REVISION_1,
                                                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                                DACL_SECURITY_INFORMATION,
                                                            &text, nullptr))
    return Text();
  // The result is built before the guard runs, so FromW still reads a live string.
  const auto release = OnScopeExit([&] { LocalFree(text); });
  return FromW(text);
}

std::function<Text(const Text&)>& Reader() {
  static std::function<Text(const Text&)> reader;
  return reader;
}

// Shows what was asked for, not what the object holds afterwards. Without a probe the conversion
// to SDDL is skipped.
void Report(const Text& Path, PSECURITY_DESCRIPTOR Descriptor) {
  if (Probe()) Probe()(Path, SddlOf(Descriptor));
}

// A SID that cannot be created counts as no match, so a failure here never makes an owner or
// writer trusted.
bool IsWellKnown(PSID Sid, WELL_KNOWN_SID_TYPE Type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(Type, nullptr, buffer, &size) && EqualSid(Sid, buffer);
}

// The administrators and the system: the owners and writers that may be
// trusted.
bool IsTrustedSid(PSID Sid) {
  return IsWellKnown(Sid, WinBuiltinAdministratorsSid) || IsWellKnown(Sid, WinLocalSystemSid);
}

// Whoever creates something inside: an entry that only names the creator,
// who must have been allowed to create it.
bool IsCreatorSid(PSID Sid) { return IsWellKnown(Sid, WinCreatorOwnerSid) || IsWellKnown(Sid, WinCreatorGroupSid); }

// Rights that change a folder, its contents or its list.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace

// JudgeAccessList must find both lists Trusted: the owner is BA, SY and BA have full control, and
// the users' 0x1200a9 contains no bit of kChangingRights. A new entry has to keep to that.
Text AccessListSddl(AccessList List) {
  // Owner and group the administrators; protected ("P"); every entry
  // inherited by files and folders inside ("OICI").
  switch (List) {
    case AccessList::AdminOnly: return u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    case AccessList::AdminsChangeUsersRead:
      // 0x1200a9: read & execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
      return u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
  }
  return Text();
}

// Error is written only on failure, so look at the result first.
bool MakeFolderWithAccessList(const Text& Path, AccessList List, uint32_t& Error) {
  const Descriptor descriptor(AccessListSddl(List));
  if (!descriptor) {
    Error = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
  if (!CreateDirectoryW(W(Path), &attributes)) {
    Error = GetLastError();
    return false;
  }
  Report(Path, descriptor.Get());
  return true;
}

bool ApplyAccessList(const Text& Path, AccessList List) {
  const Descriptor descriptor(AccessListSddl(List));
  if (!descriptor) return false;
  // Only owner and list are named here, so the group in the SDDL is not applied.
  if (!SetFileSecurityW(W(Path), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor.Get()))
    return false;
  Report(Path, descriptor.Get());
  return true;
}

// SetSecurityInfo takes owner and list as separate pointers. Both point into the descriptor, which
// must therefore live until that call is done.
bool ApplyAccessList(HANDLE Object, AccessList List, const Text& Path) {
  const Descriptor descriptor(AccessListSddl(List));
  if (!descriptor) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  // A null list is refused because setting one would give everybody full access.
  if (!GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted) || !owner || !present || !dacl)
    return false;
  // Protected: the entries inherited from the folder above go, and the
  // new ones pass on to what is inside.
  const DWORD result = SetSecurityInfo(Object, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                           PROTECTED_DACL_SECURITY_INFORMATION,
                                       owner, nullptr, dacl, nullptr);
  if (result != ERROR_SUCCESS) {
    // SetSecurityInfo returns its code instead of setting the last error. Storing it lets a caller
    // use GetLastError.
    SetLastError(result);
    return false;
  }
  Report(Path, descriptor.Get());
  return true;
}

// The first finding decides, so a folder with a foreign owner and a list open to all is
// ForeignOwner. The owner comes first because an owner can rewrite the list whatever it says.
AccessVerdict JudgeAccessList(PSECURITY_DESCRIPTOR Descriptor) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!Descriptor || !GetSecurityDescriptorOwner(Descriptor, &owner, &defaulted) || !owner ||
      !GetSecurityDescriptorDacl(Descriptor, &present, &dacl, &defaulted))
    return AccessVerdict::Unreadable;
  if (!IsTrustedSid(owner)) return AccessVerdict::ForeignOwner;
  // No list at all lets everybody do anything.
  if (!present || !dacl) return AccessVerdict::OthersMayWrite;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return AccessVerdict::Unreadable;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Denials take nothing away from what may be trusted.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
    // Other entry types may place the SID elsewhere, so they are not read as ACCESS_ALLOWED_ACE
    // but count against the folder.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return AccessVerdict::OthersMayWrite;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // SidStart is the first DWORD of a SID stored inside the entry itself, so its address serves
    // as the SID.
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // Users with 0x1200a9 pass. With FILE_WRITE_DATA (0x2) added, 0x1200ab, the verdict is
    // OthersMayWrite. The entry's inheritance flags are not looked at.
    if ((allowed->Mask & kChangingRights) == 0 || IsTrustedSid(sid) || IsCreatorSid(sid)) continue;
    return AccessVerdict::OthersMayWrite;
  }
  return AccessVerdict::Trusted;
}

AccessVerdict JudgeAccessList(HANDLE Object, const Text& Path) {
  if (Reader()) {
    // With an answer from the reader, the handle is not touched at all.
    const Text answer = Reader()(Path);
    if (!answer.empty()) return JudgeAccessListSddl(answer);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(Object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS || !descriptor) return AccessVerdict::Unreadable;
  const auto release = OnScopeExit([&] { LocalFree(descriptor); });
  return JudgeAccessList(descriptor);
}

// Text that does not convert is Unreadable, as is a descriptor without an owner. "O:BA" alone has
// an owner but no list and gives OthersMayWrite.
AccessVerdict JudgeAccessListSddl(const Text& Sddl) {
  const Descriptor descriptor(Sddl);
  return descriptor ? JudgeAccessList(descriptor.Get()) : AccessVerdict::Unreadable;
}

// The clauses say "er" and "ihn", so they fit a sentence about a masculine noun such as "Ordner".
Text AccessVerdictText(AccessVerdict Verdict) {
  switch (Verdict) {
    case AccessVerdict::Trusted: return u"nur Administratoren d\u00FCrfen ihn \u00E4ndern";
    case AccessVerdict::ForeignOwner: return u"er geh\u00F6rt nicht den Administratoren";
    case AccessVerdict::OthersMayWrite: return u"auch andere Benutzer d\u00FCrfen ihn \u00E4ndern";
    case AccessVerdict::Unreadable: return u"seine Zugriffsrechte lassen sich nicht lesen";
  }
  return Text();
}

void SetAccessListProbeForTests(std::function<void(const Text& Path, const Text& Sddl)> Hook) {
  Probe() = std::move(Hook);
}

// The reader can answer for some paths and return empty text for the rest, which then go to the
// system.
void SetAccessListReaderForTests(std::function<Text(const Text& Path)> Hook) { Reader() = std::move(Hook); }
