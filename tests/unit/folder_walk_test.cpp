// The one folder walk, against the real file system (natively and under
// Wine): which folders it makes, in which order it hands them on, and where
// it stops.
#include "system/FolderWalk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/FilePaths.h"
#ifdef _WIN32
#include "text/Text.win.h"
#endif

namespace fs = std::filesystem;

namespace {

const Text kSep(1, PathSeparator(kSystemPathSyntax));

Text T(const fs::path& Path) {
#ifdef _WIN32
  return FromW(Path.wstring().c_str());
#else
  return TextFromUtf8(Path.string());
#endif
}

class Sandbox {
 public:
  Sandbox() {
    static int counter = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() / ("walk-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // The folder with its separator.
  Text Folder() const { return WithSeparator(T(path_), kSystemPathSyntax); }

 private:
  fs::path path_;
};

struct Walk {
  bool Made = false;
  uint32_t Error = 0;
  std::vector<Text> Announced;
};

Walk MakeChain(const Text& Folder) {
  Walk walk;
  walk.Made = MakeFolderChain(Folder, walk.Error, [&walk](const Text& f) { walk.Announced.push_back(f); });
  return walk;
}

TEST(FolderWalk, MakesTheMissingFoldersOutermostFirst) {
  Sandbox box;
  const Text base = box.Folder();
  const Text a = base + u"Zäune Přerov" + kSep;
  const Text b = a + u"Straße" + kSep;
  const Text leaf = b + u"Blatt";  // as given, without a separator

  Walk walk = MakeChain(leaf);
  EXPECT_TRUE(walk.Made);
  EXPECT_EQ(walk.Announced, (std::vector<Text>{a, b, leaf}));
  EXPECT_TRUE(FolderExists(leaf));

  // Existing folders are neither made again nor handed on.
  walk = MakeChain(leaf + kSep);
  EXPECT_TRUE(walk.Made);
  EXPECT_TRUE(walk.Announced.empty());
  walk = MakeChain(b + u"Neu" + kSep);
  EXPECT_TRUE(walk.Made);
  EXPECT_EQ(walk.Announced, (std::vector<Text>{b + u"Neu" + kSep}));
}

TEST(FolderWalk, AFailureStopsTheMakingButNotTheList) {
  Sandbox box;
  const Text base = box.Folder();
  { std::ofstream(fs::path(base.begin(), base.end()) / "datei") << "kein Ordner"; }
  const Text below = base + u"datei" + kSep + u"unter" + kSep + u"tief" + kSep;

  const Walk walk = MakeChain(below);
  EXPECT_FALSE(walk.Made);
  EXPECT_NE(walk.Error, 0u);
  EXPECT_EQ(walk.Announced, (std::vector<Text>{base + u"datei" + kSep, base + u"datei" + kSep + u"unter" + kSep, below}));
  EXPECT_FALSE(FolderExists(below));
}

// A folder thousands of levels deep, or one with an overlong name, is
// longer than the system takes: refused before anything is made or handed
// on, with the system's code for it.
TEST(FolderWalk, PathsBeyondTheSystemsLimitsAreRefusedWhole) {
  Sandbox box;
  const Text base = box.Folder();
  Text deep = base;
  for (int i = 0; i < 5000; ++i) deep += u"t" + kSep;
  const Text longName = base + Text(PathLimits().Segment + 1, u'n') + kSep;
  const Text justFits = base + Text(PathLimits().Segment, u'n') + kSep;

  for (const Text& path : {deep, longName}) {
    const Walk walk = MakeChain(path);
    EXPECT_FALSE(walk.Made);
    EXPECT_EQ(walk.Error, kPathTooLongError);
    EXPECT_TRUE(walk.Announced.empty());
    EXPECT_FALSE(FolderExists(base + u"t"));
  }
  if (FitsPathLimits(justFits, true)) {
    const Walk walk = MakeChain(justFits);
    EXPECT_TRUE(walk.Made) << walk.Error;
  }
}

}  // namespace
