/*
 * Parses the store's nested key-value text into a tree of StoreNode and picks facts about games
 * out of it. ParseStoreKeyValues decodes the bytes and has ReadBlock build the tree by recursion,
 * one token at a time from a shared Reader whose position only moves forward. StoreLibraryPaths
 * and ReadStoreManifest then look keys up in the finished root. StoreAppIdOfEntry stands apart and
 * works on a plain name.
 */
#include "text/StoreKeyValues.h"

#include "text/TextTools.h"

namespace {

// The store's files nest a few levels; anything deeper is no file of its.
constexpr int kMaxDepth = 32;

bool SameKey(TextView A, TextView B) { return UpperCaseText(A) == UpperCaseText(B); }

bool IsSpace(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n' || C == u'\f' || C == u'\v'; }

bool IsDigits(TextView S) {
  if (S.empty()) return false;
  for (char16_t c : S) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// Holds only a view, so the text must outlive it; the words it hands out are copies.
class Reader {
 public:
  explicit Reader(TextView Input) : in_(Input) {}

  enum class Kind { End, Open, Close, Word, Condition };
  struct Token {
    Kind What = Kind::End;
    Text Word;
  };

  // The next token; false when the text is malformed at this place (a
  // quote that does not close).
  bool Next(Token& Out) {
    Out = Token();
    SkipSpaceAndComments();
    if (pos_ >= in_.size()) return true;
    const char16_t c = in_[pos_];
    if (c == u'{') {
      ++pos_;
      Out.What = Kind::Open;
      return true;
    }
    if (c == u'}') {
      ++pos_;
      Out.What = Kind::Close;
      return true;
    }
    // The text of a condition is dropped unevaluated, so an entry is kept whatever its condition
    // says.
    if (c == u'[') {
      const size_t close = in_.find(u']', pos_);
      if (close == TextView::npos) return false;
      pos_ = close + 1;
      Out.What = Kind::Condition;
      return true;
    }
    Out.What = Kind::Word;
    if (c == u'"') return QuotedWord(Out.Word);
    // At least one character is taken, since c is none of those that stop the loop. A "//" inside
    // a word does not begin a comment.
    while (pos_ < in_.size() && !IsSpace(in_[pos_]) && in_[pos_] != u'{' && in_[pos_] != u'}' && in_[pos_] != u'"')
      Out.Word += in_[pos_++];
    return true;
  }

 private:
  void SkipSpaceAndComments() {
    while (pos_ < in_.size()) {
      if (IsSpace(in_[pos_])) {
        ++pos_;
      } else if (in_[pos_] == u'/' && pos_ + 1 < in_.size() && in_[pos_ + 1] == u'/') {
        const size_t end = in_.find(u'\n', pos_);
        pos_ = end == TextView::npos ? in_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  bool QuotedWord(Text& Word) {
    ++pos_;  // the opening quote
    while (pos_ < in_.size()) {
      const char16_t c = in_[pos_++];
      if (c == u'"') return true;
      // A backslash that ends the text has no partner and counts as itself; the quote is then
      // still open and the result is false.
      if (c == u'\\' && pos_ < in_.size()) {
        const char16_t e = in_[pos_++];
        switch (e) {
          case u'\\': Word += u'\\'; break;
          case u'"': Word += u'"'; break;
          case u'n': Word += u'\n'; break;
          case u't': Word += u'\t'; break;
          default:
            // Not an escape the store writes: both characters stand.
            Word += u'\\';
            Word += e;
        }
        continue;
      }
      Word += c;
    }
    return false;
  }

  TextView in_;
  size_t pos_ = 0;
};

// Reads the keys of one block up to its closing brace (or the text's end at
// the top level) into Block.
bool ReadBlock(Reader& In, StoreNode& Block, int Depth, bool TopLevel) {
  Reader::Token token;
  for (;;) {
    if (!In.Next(token)) return false;
    // The end of the text is right only at the top level and a closing brace only inside a block,
    // so a missing or surplus brace fails the whole parse.
    switch (token.What) {
      case Reader::Kind::End: return TopLevel;
      case Reader::Kind::Close: return !TopLevel;
      case Reader::Kind::Open: return false;  // a block without its key
      case Reader::Kind::Condition: continue;
      case Reader::Kind::Word: break;
    }
    StoreNode node;
    node.Key = std::move(token.Word);
    Reader::Token value;
    do {
      if (!In.Next(value)) return false;
    } while (value.What == Reader::Kind::Condition);
    if (value.What == Reader::Kind::Word) {
      node.Value = std::move(value.Word);
      Block.Children.push_back(std::move(node));
    } else if (value.What == Reader::Kind::Open) {
      // The root has depth 0, so 32 nested blocks pass and a 33rd fails; this also bounds the
      // recursion.
      if (Depth + 1 > kMaxDepth) return false;
      node.IsBlock = true;
      Block.Children.push_back(std::move(node));
      // The reference to the new node stays valid because the inner call adds only to that node's
      // own Children.
      if (!ReadBlock(In, Block.Children.back(), Depth + 1, false)) return false;
    } else {
      return false;  // a key without its value
    }
  }
}

}  // namespace

// With duplicate keys the first one wins. The pointer leads into Children and is good only while
// that vector stays unchanged.
const StoreNode* StoreNode::Find(TextView Name) const {
  for (const StoreNode& child : Children) {
    if (SameKey(child.Key, Name)) return &child;
  }
  return nullptr;
}

// A missing key, a block and an empty value all give empty text.
Text StoreNode::ValueOf(TextView Name) const {
  const StoreNode* found = Find(Name);
  return found && !found->IsBlock ? found->Value : Text();
}

// On failure Root keeps what was read up to that point, so its content counts only after true.
bool ParseStoreKeyValues(std::string_view Utf8, StoreNode& Root) {
  Root = StoreNode();
  Root.IsBlock = true;
  if (Utf8.substr(0, 3) == "\xEF\xBB\xBF") Utf8.remove_prefix(3);
  const Text text = TextFromUtf8(Utf8);
  Reader in(text);
  return ReadBlock(in, Root, 0, true);
}

std::vector<Text> StoreLibraryPaths(const StoreNode& Root) {
  std::vector<Text> paths;
  const StoreNode* list = Root.Find(u"libraryfolders");
  if (!list || !list->IsBlock) return paths;
  for (const StoreNode& entry : list->Children) {
    if (!IsDigits(entry.Key)) continue;
    // Both forms of an entry are read: "1" "D:\\Games" and "1" { "path" "D:\\Games" } each give
    // D:\Games.
    const Text path = entry.IsBlock ? entry.ValueOf(u"path") : entry.Value;
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

bool ReadStoreManifest(const StoreNode& Root, StoreManifest& Manifest) {
  Manifest = StoreManifest();
  const StoreNode* state = Root.Find(u"AppState");
  if (!state || !state->IsBlock) return false;
  Manifest.AppId = state->ValueOf(u"appid");
  Manifest.InstallDir = state->ValueOf(u"installdir");
  const Text flags = state->ValueOf(u"StateFlags");
  if (IsDigits(flags) && flags.size() <= 10) {
    // Ten digits reach at most 9999999999, which cannot overflow 64 bits; the range is tested
    // before the cast to 32.
    unsigned long long value = 0;
    for (char16_t c : flags) value = value * 10 + static_cast<unsigned>(c - u'0');
    if (value <= 0xFFFFFFFFull) {
      Manifest.HasStateFlags = true;
      Manifest.StateFlags = static_cast<uint32_t>(value);
    }
  } else if (!flags.empty()) {
    // A state that cannot be read is no state of an installed game.
    Manifest.HasStateFlags = true;
    Manifest.StateFlags = 0;
  }
  const Text& dir = Manifest.InstallDir;
  // The folder must be a single plain name: a separator, a drive colon or ".." could make a path
  // built from it lead elsewhere. Manifest stays filled even when the answer is false.
  if (dir.empty() || dir == u"." || dir == u"..") return false;
  for (char16_t c : dir) {
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
  }
  return true;
}

// The last "App " counts, in upper or lower case: "Store App 12" gives 12, "App 12b" gives empty
// text. The position is found in the upper-case copy and used on EntryName, so both must have the
// same length.
Text StoreAppIdOfEntry(TextView EntryName) {
  const size_t at = UpperCaseText(EntryName).rfind(u"APP ");
  if (at == Text::npos) return Text();
  const TextView id = EntryName.substr(at + 4);
  return IsDigits(id) ? Text(id) : Text();
}
