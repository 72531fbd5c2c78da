/*
 * Gives libzip a source that reads an archive through the program's own File class.
 * CreateZipFileSource opens the file and hands a SourceState to libzip, which from then on drives
 * everything through Callback's commands. The state holds the read position and one read-ahead
 * buffer, so small neighbouring reads are served from memory while large ones bypass it. Errors
 * are kept in the state until libzip asks for them with ZIP_SOURCE_ERROR.
 */
#include "archive/ZipFileSource.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "system/File.h"

namespace {

// Large enough that an archive of small entries costs one read per many
// entries, small enough not to matter next to the extraction buffer.
constexpr size_t kReadAhead = 128 * 1024;

struct SourceState {
  // Opened once for reading, its size and time learnt then.
  File file;
  // Fixed when the file is opened; reads and seeks are measured against it even if the file
  // changes later.
  uint64_t size = 0;
  time_t modified = 0;
  zip_error_t error;
  uint64_t position = 0;
  // Bytes of the file from bufferStart on, bufferLength of them valid.
  std::vector<uint8_t> buffer;
  // The buffer is tied to a file offset and not to the read position, so a seek leaves it valid
  // and going back inside it costs no new read.
  uint64_t bufferStart = 0;
  size_t bufferLength = 0;

  SourceState() { zip_error_init(&error); }
  ~SourceState() { zip_error_fini(&error); }

  bool Open(const Text& path, ZipFileSourceError& failure) {
    // Others may keep the file open meanwhile, as with libzip's own sources.
    if (!file.OpenForReading(path, FileShare::ReadWrite, FileReading::Sequential)) {
      failure.SystemError = file.Error();
      failure.ZipError = IsMissingFileError(failure.SystemError) ? ZIP_ER_NOENT : ZIP_ER_OPEN;
      return false;
    }
    // The error is fetched before Close, while it still belongs to the failed query.
    if (!file.Size(size) || !file.Modified(modified)) {
      failure.SystemError = file.Error();
      failure.ZipError = ZIP_ER_OPEN;
      file.Close();
      return false;
    }
    return true;
  }

  // Returns the number of bytes delivered, 0 at the end of the file and -1 on a failure. position
  // moves along with the bytes copied.
  zip_int64_t Read(uint8_t* out, zip_uint64_t wanted) {
    if (position >= size || wanted == 0) return 0;
    wanted = std::min<zip_uint64_t>(wanted, size - position);
    // The count goes back as a signed number, so it must fit one.
    wanted = std::min<zip_uint64_t>(wanted, ZIP_INT64_MAX);
    zip_uint64_t done = 0;
    while (done < wanted) {
      // With 131072 bytes buffered from offset 0, a read of 200 at position 131000 copies 72 here,
      // refills the buffer at 131072 in the next round and then copies the other 128.
      if (position >= bufferStart && position < bufferStart + bufferLength) {
        size_t from = static_cast<size_t>(position - bufferStart);
        size_t n = static_cast<size_t>(std::min<zip_uint64_t>(wanted - done, bufferLength - from));
        std::memcpy(out + done, buffer.data() + from, n);
        done += n;
        position += n;
        continue;
      }
      size_t got = 0;
      bool read;
      if (wanted - done >= kReadAhead) {
        // Large reads go straight to the caller.
        read = file.ReadAt(position, out + done, static_cast<size_t>(wanted - done), got);
        done += got;
        position += got;
      } else {
        if (buffer.empty()) buffer.resize(kReadAhead);
        // Asks for a full buffer however little is wanted; the copy happens in the next round of
        // the loop. Near the end of the file got can be smaller, which is why bufferLength is kept
        // apart from the buffer's size.
        read = file.ReadAt(position, buffer.data(), buffer.size(), got);
        bufferStart = position;
        bufferLength = got;
      }
      if (!read) {
        zip_error_set(&error, ZIP_ER_READ, static_cast<int>(file.Error()));
        return -1;
      }
      // Without this stop the loop would never end, as position no longer moves. The caller gets
      // the shorter count.
      if (got == 0) break;  // the file got shorter under us
    }
    return static_cast<zip_int64_t>(done);
  }
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  SourceState* state = static_cast<SourceState*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // The file itself is open since SourceState::Open, so opening only rewinds. Closing likewise
      // leaves file and buffer alone, and libzip can open the source again.
      state->position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return state->Read(static_cast<uint8_t*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = state->size;
      st->mtime = state->modified;
      // libzip regards only the fields flagged in valid as known.
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      delete state;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Works out the new position from libzip's offset and origin, and fails with the error set
      // when it would fall outside the file.
      zip_int64_t target = zip_source_seek_compute_offset(state->position, state->size, data, length,
                                                          &state->error);
      if (target < 0) return -1;
      state->position = static_cast<uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(state->position);
    case ZIP_SOURCE_SUPPORTS:
      // Only reading commands are announced, so libzip treats the source as read-only. The -1 ends
      // the argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* CreateZipFileSource(const Text& path, ZipFileSourceError& error) {
  auto state = std::make_unique<SourceState>();
  if (!state->Open(path, error)) return nullptr;
  zip_error_t createError;
  zip_error_init(&createError);
  // On success the source owns the state and frees it on ZIP_SOURCE_FREE.
  zip_source_t* source = zip_source_function_create(Callback, state.get(), &createError);
  // Ownership passes only on success; otherwise the unique_ptr still holds the state and deletes
  // it on return.
  if (source) {
    state.release();
  } else {
    error.ZipError = zip_error_code_zip(&createError);
    error.SystemError = ENOMEM;
  }
  zip_error_fini(&createError);
  return source;
}
