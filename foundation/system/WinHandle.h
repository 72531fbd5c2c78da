// Owners for Win32 handles and COM interfaces: each closes or releases what
// it holds when it goes out of scope, also when an exception passes.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <utility>

// The owners live in namespace win, apart from the names of other libraries
// (WRL has a ComPtr of its own).
namespace win {

// A move-only owner of one handle. Traits give the handle type, the value
// that means "nothing held", a test for emptiness and the close call (true
// when it succeeded).
template <class Traits>
class UniqueOwner {
 public:
  using Type = typename Traits::Type;

  UniqueOwner() noexcept : handle_(Traits::Empty()) {}
  explicit UniqueOwner(Type handle) noexcept : handle_(handle) {}
  ~UniqueOwner() { Reset(); }

  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  UniqueOwner(UniqueOwner&& other) noexcept : handle_(other.Release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Type Get() const noexcept { return handle_; }
  bool Valid() const noexcept { return !Traits::IsEmpty(handle_); }
  explicit operator bool() const noexcept { return Valid(); }

  // For out-parameters of API calls: closes what is held, then hands out
  // the address of the (now empty) slot.
  Type* Put() noexcept {
    Reset();
    return &handle_;
  }

  // Gives up ownership without closing.
  Type Release() noexcept { return std::exchange(handle_, Traits::Empty()); }

  void Reset(Type handle = Traits::Empty()) noexcept {
    Type old = std::exchange(handle_, handle);
    if (!Traits::IsEmpty(old)) Traits::Close(old);
  }

  // Closes what is held and tells whether the system's close call
  // succeeded (the calling thread's last error says why not); true when
  // nothing was held. The owner is empty afterwards either way.
  bool Close() noexcept {
    Type old = std::exchange(handle_, Traits::Empty());
    return Traits::IsEmpty(old) || Traits::Close(old);
  }

 private:
  Type handle_;
};

namespace detail {

// Kernel objects: files, processes, threads, events, tokens. Both nullptr and
// INVALID_HANDLE_VALUE mean "no handle" (the API uses either, call by call).
struct KernelTraits {
  using Type = HANDLE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static bool Close(Type h) noexcept { return ::CloseHandle(h) != 0; }
};

struct RegKeyTraits {
  using Type = HKEY;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};

struct FindTraits {
  using Type = HANDLE;
  static Type Empty() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static bool Close(Type h) noexcept { return ::FindClose(h) != 0; }
};

struct ModuleTraits {
  using Type = HMODULE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return ::FreeLibrary(h) != 0; }
};

// Memory that the system allocated with LocalAlloc for the caller, such as
// the buffer of FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER.
struct LocalTraits {
  using Type = HLOCAL;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return ::LocalFree(h) == nullptr; }
};

// Memory from the COM task allocator, such as an item ID list of the shell.
struct CoTaskMemTraits {
  using Type = void*;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept {
    ::CoTaskMemFree(h);
    return true;
  }
};

// Cryptography providers and hash objects of CNG.
struct CngAlgorithmTraits {
  using Type = BCRYPT_ALG_HANDLE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return BCRYPT_SUCCESS(::BCryptCloseAlgorithmProvider(h, 0)); }
};

struct CngHashTraits {
  using Type = BCRYPT_HASH_HANDLE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept { return BCRYPT_SUCCESS(::BCryptDestroyHash(h)); }
};

}  // namespace detail

using UniqueHandle = UniqueOwner<detail::KernelTraits>;
using UniqueRegKey = UniqueOwner<detail::RegKeyTraits>;
using UniqueFindHandle = UniqueOwner<detail::FindTraits>;
using UniqueModule = UniqueOwner<detail::ModuleTraits>;
using UniqueLocalMem = UniqueOwner<detail::LocalTraits>;
using UniqueCoTaskMem = UniqueOwner<detail::CoTaskMemTraits>;
using UniqueCngAlgorithm = UniqueOwner<detail::CngAlgorithmTraits>;
using UniqueCngHash = UniqueOwner<detail::CngHashTraits>;

// Holds one reference to a COM interface and releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  // Takes over a reference that the caller already owns (no AddRef).
  explicit ComPtr(T* ptr) noexcept : ptr_(ptr) {}
  ~ComPtr() { Reset(); }

  ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) noexcept {
    if (this != &other) {
      if (other.ptr_) other.ptr_->AddRef();
      Reset(other.ptr_);
    }
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }

  T* Get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // For CoCreateInstance / QueryInterface out-parameters.
  T** Put() noexcept {
    Reset();
    return &ptr_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  // Asks the object for another interface; empty result when it has none.
  template <class U>
  ComPtr<U> As(REFIID iid) const noexcept {
    ComPtr<U> result;
    if (ptr_) ptr_->QueryInterface(iid, result.PutVoid());
    return result;
  }

  T* Detach() noexcept { return std::exchange(ptr_, nullptr); }

  void Reset(T* ptr = nullptr) noexcept {
    T* old = std::exchange(ptr_, ptr);
    if (old) old->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// COM for the calling thread for the life of the scope. A thread that already
// has COM in the same model gets S_FALSE, which also needs its CoUninitialize;
// a thread in the other model (RPC_E_CHANGED_MODE) keeps its COM and nothing
// is undone here.
class ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED) noexcept
      : result_(::CoInitializeEx(nullptr, model)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  HRESULT Result() const noexcept { return result_; }
  // True when COM can be used on this thread (freshly or already initialised).
  bool Usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace win
