#include "text/TextStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A Ref is the chunk's number (high half) and the text's offset in it (low
// half). Chunks start small, so that a store of a few texts stays small,
// and double up to the largest size an offset can reach; a text larger
// than that has a chunk of its own, where it begins at offset 0.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = size_t{1} << 16;
constexpr size_t kMostChunks = size_t{1} << 16;

// The length header: the number of characters times two, plus one for two
// bytes a character, in groups of seven bits, the lowest first.
size_t HeaderSize(uint64_t Value) {
  size_t size = 1;
  while (Value >= 0x80) {
    Value >>= 7;
    ++size;
  }
  return size;
}

uint8_t* PutHeader(uint8_t* Out, uint64_t Value) {
  while (Value >= 0x80) {
    *Out++ = static_cast<uint8_t>(Value | 0x80);
    Value >>= 7;
  }
  *Out++ = static_cast<uint8_t>(Value);
  return Out;
}

bool NeedsTwoBytes(TextView Value) {
  return std::any_of(Value.begin(), Value.end(), [](char16_t c) { return c > 0xFF; });
}

}  // namespace

TextStore::Ref TextStore::Add(TextView Value) {
  const bool wide = NeedsTwoBytes(Value);
  const uint64_t header = uint64_t{Value.size()} * 2 + (wide ? 1 : 0);
  const size_t size = HeaderSize(header) + Value.size() * (wide ? 2 : 1);
  if (chunks_.empty() || chunks_.back().Size - used_ < size) {
    if (chunks_.size() >= kMostChunks) throw std::length_error("TextStore full");
    const size_t next = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().Size * 2, kLargestChunk);
    Chunk chunk;
    chunk.Size = std::max(next, size);
    chunk.Bytes = std::make_unique<uint8_t[]>(chunk.Size);
    chunks_.push_back(std::move(chunk));
    used_ = 0;
  }
  const Ref at = static_cast<Ref>((chunks_.size() - 1) << 16 | used_);
  uint8_t* out = PutHeader(chunks_.back().Bytes.get() + used_, header);
  if (wide) {
    std::memcpy(out, Value.data(), Value.size() * 2);
  } else {
    for (char16_t c : Value) *out++ = static_cast<uint8_t>(c);
  }
  used_ += size;
  // A chunk of one large text takes nothing more.
  if (chunks_.back().Size > kLargestChunk) used_ = chunks_.back().Size;
  return at;
}

const uint8_t* TextStore::Open(Ref At, size_t& Length, bool& Wide) const {
  const uint8_t* in = chunks_[At >> 16].Bytes.get() + (At & 0xFFFF);
  uint64_t header = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *in++;
    header |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) break;
  }
  Length = static_cast<size_t>(header >> 1);
  Wide = (header & 1) != 0;
  return in;
}

Text TextStore::Get(Ref At) const {
  size_t length = 0;
  bool wide = false;
  const uint8_t* in = Open(At, length, wide);
  Text value(length, u'\0');
  if (wide) {
    std::memcpy(value.data(), in, length * 2);
  } else {
    for (size_t i = 0; i < length; ++i) value[i] = in[i];
  }
  return value;
}

size_t TextStore::Length(Ref At) const {
  size_t length = 0;
  bool wide = false;
  Open(At, length, wide);
  return length;
}

namespace {

// The first Count characters at In against those of Value.
bool SameCharacters(const uint8_t* In, bool Wide, TextView Value, size_t Count) {
  if (Wide) {
    for (size_t i = 0; i < Count; ++i) {
      char16_t c;
      std::memcpy(&c, In + i * 2, 2);
      if (c != Value[i]) return false;
    }
    return true;
  }
  for (size_t i = 0; i < Count; ++i) {
    if (In[i] != Value[i]) return false;
  }
  return true;
}

}  // namespace

bool TextStore::Equals(Ref At, TextView Value) const {
  size_t length = 0;
  bool wide = false;
  const uint8_t* in = Open(At, length, wide);
  return length == Value.size() && SameCharacters(in, wide, Value, length);
}

bool TextStore::StartsWith(Ref At, TextView Prefix) const {
  size_t length = 0;
  bool wide = false;
  const uint8_t* in = Open(At, length, wide);
  return length >= Prefix.size() && SameCharacters(in, wide, Prefix, Prefix.size());
}

void TextStore::Clear() {
  std::vector<Chunk>().swap(chunks_);
  used_ = 0;
}

size_t TextStore::Capacity() const {
  size_t bytes = 0;
  for (const Chunk& chunk : chunks_) bytes += chunk.Size;
  return bytes;
}

// ---- The table ---------------------------------------------------------------

uint32_t TextIndex::TextHash(TextView Value) {
  uint32_t hash = 2166136261u;
  for (char16_t c : Value) {
    hash = (hash ^ (c & 0xFFu)) * 16777619u;
    hash = (hash ^ (c >> 8)) * 16777619u;
  }
  // The slot is taken from the high bits (Home): they get the low ones too.
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  return hash;
}

size_t TextIndex::Probe(const TextStore& Store, TextView Value, uint32_t Hash) const {
  for (size_t i = Home(Hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
    const Slot& slot = slots_[i];
    if (slot.Number == kNone) return i;
    if (slot.Hash == Hash && Store.Equals(refs_[slot.Number], Value)) return i;
  }
}

uint32_t TextIndex::Find(const TextStore& Store, TextView Value) const {
  if (slots_.empty()) return kNone;
  return slots_[Probe(Store, Value, hash_(Value))].Number;
}

uint32_t TextIndex::Insert(TextStore& Store, TextView Value, bool* Added) {
  if ((refs_.size() + 1) * 4 > slots_.size() * 3) Rebuild(std::max<size_t>(16, slots_.size() * 2));
  const uint32_t hash = hash_(Value);
  Slot& slot = slots_[Probe(Store, Value, hash)];
  if (Added) *Added = slot.Number == kNone;
  if (slot.Number != kNone) return slot.Number;
  if (refs_.size() >= kNone) throw std::length_error("TextIndex full");
  refs_.push_back(Store.Add(Value));
  slot.Hash = hash;
  slot.Number = static_cast<uint32_t>(refs_.size() - 1);
  return slot.Number;
}

void TextIndex::Reserve(size_t Count) {
  refs_.reserve(Count);
  const size_t slots = Count + Count / 3 + 1;
  if (slots > slots_.size()) Rebuild(slots);
}

void TextIndex::Rebuild(size_t Slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(Slots, Slot());
  // Each text once in the old table: its place in the new one is the first
  // free slot from its home on.
  for (const Slot& slot : old) {
    if (slot.Number == kNone) continue;
    size_t i = Home(slot.Hash);
    while (slots_[i].Number != kNone) i = i + 1 == slots_.size() ? 0 : i + 1;
    slots_[i] = slot;
  }
}

void TextIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  std::vector<TextStore::Ref>().swap(refs_);
}
