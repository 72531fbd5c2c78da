// The sample add-on of samples/addon, which the demo installs as well: files
// in the root (the manual among them), nested folders, umlauts and "ß" in
// names and a file larger than 64 KiB. Its manual, Handbuch.pdf, takes the
// product's manual name, as the demo packs it.
#pragma once

#include <vector>

#include "text/Text.h"
#include "support/Archive.h"

namespace testsupport {

// samples/addon of the source tree, as Windows sees it (ends with "\").
Text SampleAddonFolder();

// The sample as the publisher's packer lays it out: every folder an entry
// of its own ahead of its contents, siblings sorted by name; the manual
// under ManualName.
std::vector<ArchiveEntry> SampleAddon(const Text& ManualName);

// The name of the manual in samples/addon.
inline constexpr char16_t kSampleManual[] = u"Handbuch.pdf";

}  // namespace testsupport
