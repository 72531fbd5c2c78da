// pack-addon: packs a folder into an add-on data file.
//
//   pack-addon [--aes | --zipcrypto] [--password-file FILE] [--level N]
//              SOURCE_FOLDER OUTPUT.zip
//
// Every file and every folder below SOURCE_FOLDER becomes an entry (folders
// as folder entries, so that empty folders are installed too), in sorted
// order with each folder before its contents; names are stored as UTF-8
// with "/" separators. File entries are encrypted with the build's archive
// password (or the first line of FILE): traditional PKWARE encryption by
// default, WinZip AES-256 with --aes. The password is never printed.
//
// The Windows build takes its arguments as wide characters and opens every
// file by its wide name, so folders and files with umlauts pack under any
// code page; its messages are UTF-8 with LF line ends, as on Linux.
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

struct Options {
  zip_uint16_t Encryption = ZIP_EM_TRAD_PKWARE;
  std::string Password = ADDON_ARCHIVE_PASSWORD;
  int Level = 6;
  fs::path Source;
  fs::path Output;
};

int Usage() {
  std::fprintf(stderr,
               "usage: pack-addon [--aes | --zipcrypto] [--password-file FILE] [--level 0-9] "
               "SOURCE_FOLDER OUTPUT.zip\n");
  return 2;
}

// A name or path as UTF-8: for entry names and messages.
std::string Utf8(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

bool ReadPasswordFile(const fs::path& file, std::string& password) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return !password.empty();
}

struct Item {
  std::string Name;  // relative, "/" separators, folders end in "/"
  fs::path Path;
  bool Folder;
};

// Folders before their contents, siblings sorted by name.
void Collect(const fs::path& root, const fs::path& folder, const std::string& prefix, const fs::path& skip,
             std::vector<Item>& items) {
  std::vector<fs::directory_entry> children{fs::directory_iterator(folder), fs::directory_iterator()};
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    std::string name = prefix + Utf8(child.path().filename());
    std::error_code ec;
    if (fs::equivalent(child.path(), skip, ec)) continue;
    if (child.is_directory()) {
      items.push_back({name + "/", child.path(), true});
      Collect(root, child.path(), name + "/", skip, items);
    } else if (child.is_regular_file()) {
      items.push_back({name, child.path(), false});
    }
  }
}

// The archive at Output, created or replaced when it is closed.
zip_t* CreateArchive(const fs::path& output, zip_error_t& error) {
#ifdef _WIN32
  zip_source_t* target = zip_source_win32w_create(output.c_str(), 0, -1, &error);
  if (!target) return nullptr;
  zip_t* archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) zip_source_free(target);
  return archive;
#else
  int code = 0;
  zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) zip_error_init_with_code(&error, code);
  return archive;
#endif
}

zip_source_t* FileSource(zip_t* archive, const fs::path& file) {
#ifdef _WIN32
  return zip_source_win32w(archive, file.c_str(), 0, -1);
#else
  return zip_source_file(archive, file.c_str(), 0, -1);
#endif
}

int Run(const std::vector<fs::path>& args) {
  Options options;
  std::vector<fs::path> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = Utf8(args[i]);
    if (arg == "--aes") {
      options.Encryption = ZIP_EM_AES_256;
    } else if (arg == "--zipcrypto") {
      options.Encryption = ZIP_EM_TRAD_PKWARE;
    } else if (arg == "--password-file" && i + 1 < args.size()) {
      if (!ReadPasswordFile(args[++i], options.Password)) {
        std::fprintf(stderr, "pack-addon: cannot read a password from %s\n", Utf8(args[i]).c_str());
        return 1;
      }
    } else if (arg == "--level" && i + 1 < args.size()) {
      options.Level = std::atoi(Utf8(args[++i]).c_str());
      if (options.Level < 0 || options.Level > 9) return Usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage();
  options.Source = positional[0];
  options.Output = positional[1];
  if (!fs::is_directory(options.Source)) {
    std::fprintf(stderr, "pack-addon: %s is not a folder\n", Utf8(options.Source).c_str());
    return 1;
  }

  std::vector<Item> items;
  try {
    Collect(options.Source, options.Source, "", options.Output, items);
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "pack-addon: %s\n", e.what());
    return 1;
  }

  // libzip writes into a temporary file beside the output and renames it
  // when the archive is closed: a failed run leaves no half-written data
  // file under the final name.
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = CreateArchive(options.Output, error);
  if (!archive) {
    std::fprintf(stderr, "pack-addon: cannot create %s: %s\n", Utf8(options.Output).c_str(),
                 zip_error_strerror(&error));
    zip_error_fini(&error);
    return 1;
  }
  zip_error_fini(&error);
  unsigned long long files = 0, folders = 0, bytes = 0;
  for (const Item& item : items) {
    zip_int64_t index;
    if (item.Folder) {
      index = zip_dir_add(archive, item.Name.c_str(), ZIP_FL_ENC_UTF_8);
      ++folders;
    } else {
      zip_source_t* source = FileSource(archive, item.Path);
      index = source ? zip_file_add(archive, item.Name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0 && source) zip_source_free(source);
      if (index >= 0) {
        bool ok = zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                           options.Level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                           static_cast<zip_uint32_t>(options.Level)) == 0 &&
                  zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), options.Encryption,
                                          options.Password.c_str()) == 0;
        if (!ok) index = -1;
      }
      ++files;
      std::error_code ec;
      bytes += fs::file_size(item.Path, ec);
    }
    if (index < 0) {
      std::fprintf(stderr, "pack-addon: %s: %s\n", item.Name.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
    std::error_code ec;
    auto written = fs::last_write_time(item.Path, ec);
    if (!ec) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::file_clock::to_sys(written).time_since_epoch());
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(seconds.count()), 0);
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "pack-addon: writing %s failed: %s\n", Utf8(options.Output).c_str(), zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  std::printf("pack-addon: %s: %llu files, %llu folders, %llu bytes, %s\n", Utf8(options.Output).c_str(), files,
              folders, bytes, options.Encryption == ZIP_EM_AES_256 ? "AES-256" : "traditional PKWARE encryption");
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return Run(std::vector<fs::path>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) { return Run(std::vector<fs::path>(argv + 1, argv + argc)); }
#endif
