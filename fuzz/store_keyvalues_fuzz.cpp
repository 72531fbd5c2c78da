// Feeds arbitrary bytes to the reader of the game store's files (library
// list, manifests); a tree it accepts, written out again, must read back as
// the same tree, and what the setup asks of it must hold.
#include <cstdint>
#include <string_view>

#include "text/StoreKeyValues.h"

namespace {

void Quoted(const Text& Word, Text& Out) {
  Out += u'"';
  for (char16_t c : Word) {
    if (c == u'\\')
      Out += u"\\\\";
    else if (c == u'"')
      Out += u"\\\"";
    else if (c == u'\n')
      Out += u"\\n";
    else if (c == u'\t')
      Out += u"\\t";
    else
      Out += c;
  }
  Out += u'"';
}

void Write(const StoreNode& Block, Text& Out) {
  for (const StoreNode& child : Block.Children) {
    Quoted(child.Key, Out);
    Out += u' ';
    if (child.IsBlock) {
      Out += u"{\n";
      Write(child, Out);
      Out += u"}\n";
    } else {
      Quoted(child.Value, Out);
      Out += u'\n';
    }
  }
}

bool Same(const StoreNode& A, const StoreNode& B) {
  if (A.Key != B.Key || A.Value != B.Value || A.IsBlock != B.IsBlock || A.Children.size() != B.Children.size())
    return false;
  for (size_t i = 0; i < A.Children.size(); ++i) {
    if (!Same(A.Children[i], B.Children[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StoreNode root;
  const bool whole = ParseStoreKeyValues(std::string_view(reinterpret_cast<const char*>(data), size), root);
  if (!root.IsBlock) __builtin_trap();
  for (const Text& path : StoreLibraryPaths(root)) {
    if (path.empty()) __builtin_trap();
  }
  StoreManifest manifest;
  if (ReadStoreManifest(root, manifest)) {
    const Text& dir = manifest.InstallDir;
    if (dir.empty() || dir == u".." || dir.find_first_of(u"\\/:") != Text::npos) __builtin_trap();
  }
  if (!whole) return 0;
  Text again;
  Write(root, again);
  StoreNode back;
  if (!ParseStoreKeyValues(TextToUtf8(again), back)) __builtin_trap();
  if (!Same(root, back)) __builtin_trap();
  return 0;
}
