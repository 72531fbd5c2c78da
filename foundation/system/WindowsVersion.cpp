/*
 * Builds a descriptive Windows name from a version record, without asking the system itself.
 * ComposeWindowsVersionsStr takes the name from WindowsVersionName, or an error text when there is
 * no record, and then adds build and bitness. WindowsVersionName joins the base name, chosen by
 * platform and version numbers, with the edition words from the suite mask. A base name such as
 * "Windows 7 " ends in a blank so that the next part can follow directly.
 */
#include "system/WindowsVersion.h"

Text WindowsVersionBaseName(const WindowsVersionRecord& Version) {
  const uint32_t major = Version.MajorVersion;
  const uint32_t minor = Version.MinorVersion;
  switch (Version.PlatformId) {
    case 0:
      return Fmt(u"Windows %u.%u", static_cast<unsigned long long>(major), static_cast<unsigned long long>(minor));
    case 1: {
      Text name;
      switch (minor) {
        case 0: name = u"Windows 95 "; break;
        case 10: name = u"Windows 98 "; break;
        case 11: name = u"Windows 98 SE "; break;
        case 90: name = u"Windows ME "; break;
        default: name = u"Windows 95 basierend ??? "; break;
      }
      return name + Version.ServicePack;
    }
    case 2:
      if (major == 3 || major == 4) return u"Windows NT ";
      if (major == 5) {
        switch (minor) {
          case 0: return u"Windows 2000 ";
          case 1: return u"Windows XP ";
          case 2: return u"Windows 2003 ";
          default: return u"???? ";
        }
      }
      if (major == 6) {
        switch (minor) {
          case 0: return u"Windows Vista ";
          case 1: return u"Windows 7 ";
          case 2: return u"Windows 8 ";
          case 3: return u"Windows 8.1 ";
          default: return u"???? ";
        }
      }
      // A major version outside 3 to 6, such as 10, ends here.
      return u"Windows NT basierend ???";
    default:
      return Text();
  }
}

Text WindowsEditionText(uint16_t SuiteMask, uint16_t& Remaining) {
  struct EditionWord {
    uint16_t Bits;
    const char16_t* Words;
  };
  static constexpr EditionWord kEditions[] = {
      {0x0001 | 0x0020, u" Small Business Server "},
      {0x0004, u"Backoffice "},
      {0x0400, u"Web Edition "},
      {0x0200, u"Home "},
      {0x0010, u"Terminal Server "},
      {0x0100, u"Professional "},
  };
  Text edition;
  uint16_t mask = SuiteMask;
  for (const EditionWord& entry : kEditions) {
    // One common bit is enough to match, and all bits of the entry are then cleared. Mask 0x0300
    // first gives "Home ", then "Professional " replaces it, and Remaining is 0.
    if (mask & entry.Bits) {
      edition = entry.Words;
      mask = static_cast<uint16_t>(mask & ~entry.Bits);
    }
  }
  Remaining = mask;
  return edition;
}

Text WindowsVersionName(const WindowsVersionRecord& Version) {
  Text name = WindowsVersionBaseName(Version);
  uint16_t remaining = 0;
  Text edition = WindowsEditionText(Version.SuiteMask, remaining);
  if (remaining != 0) {
    edition = u" ?? " + UIntToText(remaining);
  } else if (edition.empty() && Version.MinorVersion > 0) {
    // No bits left and no edition word means that the mask was 0. Version 6.1 with mask 0 is
    // therefore named "Windows PE ", while 6.0 keeps "Windows Vista ".
    name = u"Windows PE ";
  }
  if (Version.ProductType != 0) name += edition + Version.ServicePack;
  return name;
}

Text WindowsBuildTextOf(const WindowsVersionRecord& Version) {
  // The Windows 95 family packs the version into the upper 16 bits of the build number: 0x040A07CE
  // is printed as 1998.
  return Fmt(u"Build %d.%d.%d", static_cast<long long>(Version.MajorVersion),
             static_cast<long long>(Version.MinorVersion), static_cast<long long>(Version.BuildNumber & 0xFFFF));
}

Text ComposeWindowsVersionsStr(const WindowsVersionRecord* Version, uint32_t ErrorCode, bool WithBuild,
                               const Text& BuildText, bool WithBitness, bool Windows64) {
  Text name;
  if (Version == nullptr) {
    name = u" Fehler in der Ermittlung der Windowsversion [" + UIntToText(ErrorCode) + u"]";
  } else {
    name = WindowsVersionName(*Version);
  }
  if (WithBuild) name += u" (" + BuildText + u")";
  if (WithBitness) name += Windows64 ? u" (64-Bit)" : u" (32-Bit)";
  return name;
}
