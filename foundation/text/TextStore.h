// Many texts kept in little memory, and a table that finds them by their
// text. An installation of many files holds as many names and twice as many
// script lines; a Text of its own costs each of them a block of the heap
// besides its characters, two bytes each. A TextStore keeps its texts one
// after the other in a few large blocks instead: a text whose characters
// all lie below U+0100 one byte a character, any other two bytes a
// character, each behind its length. Texts go in and come out exactly as
// they are (lone surrogates too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/Text.h"

class TextStore {
 public:
  // Where a text lies in its store; valid until the store is cleared.
  using Ref = uint32_t;

  // Shares: a text is kept as the characters it has in common with the
  // text added before it (a run of them at the same place in both) and its
  // own around them. Lines of a script and names of files in entry order
  // share most of their characters; reading a text then reads up to
  // kMostShared texts before it.
  explicit TextStore(bool Shares = false) : shares_(Shares) {}
  TextStore(TextStore&&) noexcept = default;
  TextStore& operator=(TextStore&&) noexcept = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // Keeps a copy of Value. Raises std::length_error once the store holds
  // more than it can address (some 4 GiB).
  Ref Add(TextView Value);
  Text Get(Ref At) const;
  size_t Length(Ref At) const;
  bool Equals(Ref At, TextView Value) const;
  bool StartsWith(Ref At, TextView Prefix) const;

  void Clear();
  // The bytes its blocks hold.
  size_t Capacity() const;

  static constexpr unsigned kMostShared = 8;

 private:
  // How a text is kept: its length, whether its own characters take two
  // bytes each, and (when the store shares) the run it takes from the text
  // before it: Run characters from Start on, from the text Back bytes
  // before it in the same chunk.
  struct Layout {
    size_t Length = 0;
    bool Wide = false;
    size_t Start = 0;
    size_t Run = 0;
    size_t Back = 0;
    const uint8_t* Own = nullptr;  // its own characters
  };
  Layout Read(Ref At) const;
  char16_t OwnAt(const Layout& L, size_t Index) const;
  struct Chunk {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Size = 0;
  };

  std::vector<Chunk> chunks_;
  size_t used_ = 0;  // bytes taken in the last chunk
  bool shares_ = false;
  Text last_;            // the text added last, when the store shares
  Ref lastAt_ = 0;
  unsigned lastDepth_ = 0;  // how many texts reading it reads before it
};

// The texts of a table, each once, numbered in the order they came; the
// texts themselves lie in a TextStore that the table is given with every
// call (the same one every time). A text is found by its whole text: two
// texts of the same hash are told apart by their characters, so a lookup
// never takes one text for another.
class TextIndex {
 public:
  using Hasher = uint32_t (*)(TextView);
  static constexpr uint32_t kNone = UINT32_MAX;

  // Hash: for tests, one that makes texts meet (every text the same, say).
  explicit TextIndex(Hasher Hash = &TextHash) : hash_(Hash) {}

  // The number of Value, or kNone.
  uint32_t Find(const TextStore& Store, TextView Value) const;
  // The number of Value, added to Store and to the table when it was in
  // neither; Added tells which.
  uint32_t Insert(TextStore& Store, TextView Value, bool* Added = nullptr);
  // Where the text of a number lies in Store.
  TextStore::Ref RefOf(uint32_t Number) const { return refs_[Number]; }
  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  // Room for Count texts in all, made at once (a table that grows on its
  // own doubles, and leaves what it outgrew behind on the heap).
  void Reserve(size_t Count);
  void Clear();

  // FNV-1a over the characters, its bits mixed at the end.
  static uint32_t TextHash(TextView Value);

 private:
  struct Slot {
    uint32_t Hash = 0;
    uint32_t Number = kNone;
  };
  // The slot that holds Value, or the free one where it would go.
  size_t Probe(const TextStore& Store, TextView Value, uint32_t Hash) const;
  size_t Home(uint32_t Hash) const { return static_cast<size_t>((uint64_t{Hash} * slots_.size()) >> 32); }
  void Rebuild(size_t Slots);

  Hasher hash_;
  std::vector<Slot> slots_;  // never more than three quarters used
  std::vector<TextStore::Ref> refs_;
};
