/*
 * Turns one list of entries into either a ZIP archive, through libzip, or a folder tree, through
 * the helpers of support/Files.h. Both forms read names the same way: a trailing "/" makes a
 * folder, anything else a file with the entry's data. The archive form reports failure by its
 * result, while the tree form lets the exception of WriteBytes pass through.
 */
#include "support/Archive.h"

#include <windows.h>
#include <zip.h>

#include "support/Files.h"
#include "text/Text.win.h"

namespace testsupport {

bool WriteArchive(const Text& Path, const std::vector<ArchiveEntry>& Entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file = zip_source_win32w_create(W(Path), 0, -1, &error);
  if (!file) return false;
  zip_t* archive = zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The archive takes over the source only when opening succeeds; after a failure it still has to
  // be freed here.
  if (!archive) {
    zip_source_free(file);
    return false;
  }
  bool ok = true;
  for (const ArchiveEntry& entry : Entries) {
    const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
    zip_int64_t index;
    if (folder) {
      index = zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip keeps a pointer to the data, not a copy, and reads it in zip_close, so Entries must
      // stay unchanged until then.
      zip_source_t* data = zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
      index = data ? zip_file_add(archive, entry.Name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
      // As with the archive, a source that was not added still belongs to the caller.
      if (index < 0 && data) zip_source_free(data);
      if (index >= 0 && !entry.Plain) {
        const std::string password = entry.Password.empty() ? std::string(ADDON_ARCHIVE_PASSWORD) : entry.Password;
        ok = ok && zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                           password.c_str()) == 0;
      }
    }
    ok = ok && index >= 0;
  }
  // The archive is written here. A failed close leaves it open, so it must be discarded. An entry
  // refused earlier makes the result false but does not stop the writing.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  return ok;
}

void WriteTree(const Text& Folder, const std::vector<ArchiveEntry>& Entries) {
  const Text root = Folder.empty() || Folder.back() == u'\\' ? Folder : Folder + u"\\";
  MakeFolders(root.substr(0, root.size() - 1));
  for (const ArchiveEntry& entry : Entries) {
    Text path = root + TextFromUtf8(entry.Name);
    for (char16_t& c : path) {
      if (c == u'/') c = u'\\';
    }
    const size_t slash = path.rfind(u'\\');
    // With root "C:\t\" (5 characters), "a/b.txt" has its last backslash at 6, so "C:\t\a" is
    // made; for "b.txt" it is at 4, inside the root, which exists already. A folder entry "a/" is
    // made here too and then writes no file.
    if (slash != Text::npos && slash >= root.size()) MakeFolders(path.substr(0, slash));
    if (path.back() != u'\\') WriteBytes(path, entry.Data);
  }
}

}  // namespace testsupport
