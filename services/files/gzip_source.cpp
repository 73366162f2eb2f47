// The bytes a gzip file decompresses to, as a byte source between the
// host's reads and the blocks of the file.
//
// The file is read in chunks of its own; each member is inflated in turn,
// by zlib or, where it is built, by the faster igzip of ISA-L, which read
// the same members and agree on where each ends. After a member, the next
// three bytes either begin a further member (1F 8B 08) or are the start of
// bytes that are ignored, as padding after the last member is. A member
// that is damaged or cut short gives what was inflated of it, and then
// fails the read with kDeviceIoError; the failure stays.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "services/files/files_internal.h"
#include "services/host/host.h"

#if defined(TALMERO_HAVE_IGZIP)
#include <isa-l/igzip_lib.h>
#endif

namespace talmero {
namespace {

// The most compressed bytes read from the file at a time: a few reads for
// each block of decompressed bytes at the usual ratios.
constexpr std::size_t kMaxInputSize = std::size_t{64} * 1024;

// The first bytes of a gzip member whose data is deflated.
constexpr std::array<unsigned char, 3> kGzipMagic = {0x1F, 0x8B, 0x08};

// What one step of an inflater did.
enum class Inflated : unsigned char {
  kGoingOn,    // more input or more room is needed
  kMemberEnd,  // the member ended, its check held
  kDamaged,    // the member cannot be inflated further
  kNoMemory,   // the inflater could not get its memory
};

// zlib asks for its memory here, so that a failed allocation is seen as
// one anywhere in the run is.
voidpf AllocateForZlib(voidpf, uInt items, uInt size) {
  return ::operator new(static_cast<std::size_t>(items) * size, std::nothrow);
}
void FreeForZlib(voidpf, voidpf address) { ::operator delete(address); }

}  // namespace

struct GzipSource {
  HostHandle handle = kNoHandle;
  Inflater inflater = Inflater::kZlib;
  Inflater memberInflater = Inflater::kZlib;  // the one of this member
  std::unique_ptr<unsigned char[]> input;
  std::size_t inputSize = 0;   // the capacity of `input`
  std::size_t inputStart = 0;  // the next compressed byte to inflate
  std::size_t inputEnd = 0;    // past the last compressed byte read
  bool inputAtEnd = false;     // a read of the file gave no byte
  bool inMember = false;       // a member is being inflated
  bool ended = false;          // no further member: the stream has ended
  ErrorCode failure = ErrorCode::kNone;  // raised by every read from now on
  z_stream zlib{};
  bool zlibStarted = false;
#if defined(TALMERO_HAVE_IGZIP)
  std::unique_ptr<inflate_state> igzip;
#endif

  ~GzipSource() {
    if (zlibStarted) inflateEnd(&zlib);
  }

  // Readies the inflater for a member at inputStart. igzip is given only
  // a member whose header lies whole in the input, which is read on until
  // it does or is full: it misreads a header that comes in parts (a name
  // longer than a read); zlib takes any other.
  ErrorCode BeginMember() {
    memberInflater = inflater;
#if defined(TALMERO_HAVE_IGZIP)
    if (inflater == Inflater::kIgzip) {
      // A read that fails here loses nothing: no byte comes of a header.
      while (!HeaderInInput() && inputEnd - inputStart < inputSize &&
             !inputAtEnd) {
        if (ErrorCode e = ReadInput(); e != ErrorCode::kNone) return e;
      }
      if (!HeaderInInput()) memberInflater = Inflater::kZlib;
    }
    if (memberInflater == Inflater::kIgzip) {
      if (!igzip) {
        // Zeroed: isal_inflate_init leaves some of the state as it was, and
        // a gzip header read in parts reads it.
        igzip.reset(new (std::nothrow) inflate_state());
        if (!igzip) return ErrorCode::kOutOfMemory;
        isal_inflate_init(igzip.get());
      } else {
        isal_inflate_reset(igzip.get());
      }
      igzip->crc_flag = ISAL_GZIP;
      return ErrorCode::kNone;
    }
#endif
    if (zlibStarted) {
      return inflateReset(&zlib) == Z_OK ? ErrorCode::kNone
                                         : ErrorCode::kDeviceIoError;
    }
    zlib.zalloc = AllocateForZlib;
    zlib.zfree = FreeForZlib;
    zlib.opaque = nullptr;
    zlib.next_in = nullptr;
    zlib.avail_in = 0;
    // 15 bits of window, and 16 for a gzip wrapper.
    const int started = inflateInit2(&zlib, 15 + 16);
    if (started == Z_MEM_ERROR) return ErrorCode::kOutOfMemory;
    if (started != Z_OK) return ErrorCode::kDeviceIoError;
    zlibStarted = true;
    return ErrorCode::kNone;
  }

  // Inflates from the input into `bytes`, at most `room` of them; adds the
  // bytes made to `made` and moves inputStart past the bytes taken.
  Inflated Inflate(char* bytes, std::size_t room, std::size_t& made) {
    const auto available = static_cast<unsigned>(
        std::min<std::size_t>(inputEnd - inputStart, 1u << 30));
    const auto space =
        static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30));
#if defined(TALMERO_HAVE_IGZIP)
    if (memberInflater == Inflater::kIgzip) {
      inflate_state& state = *igzip;
      state.next_in = input.get() + inputStart;
      state.avail_in = available;
      state.next_out = reinterpret_cast<std::uint8_t*>(bytes);
      state.avail_out = space;
      const int result = isal_inflate(&state);
      inputStart += available - state.avail_in;
      made += space - state.avail_out;
      if (result < 0 || result == ISAL_NEED_DICT) return Inflated::kDamaged;
      return state.block_state == ISAL_BLOCK_FINISH ? Inflated::kMemberEnd
                                                    : Inflated::kGoingOn;
    }
#endif
    zlib.next_in = input.get() + inputStart;
    zlib.avail_in = available;
    zlib.next_out = reinterpret_cast<Bytef*>(bytes);
    zlib.avail_out = space;
    const int result = inflate(&zlib, Z_NO_FLUSH);
    inputStart += available - zlib.avail_in;
    made += space - zlib.avail_out;
    switch (result) {
      case Z_STREAM_END:
        return Inflated::kMemberEnd;
      case Z_OK:
      case Z_BUF_ERROR:
        return Inflated::kGoingOn;
      case Z_MEM_ERROR:
        return Inflated::kNoMemory;
      default:
        return Inflated::kDamaged;
    }
  }

  // Whether the gzip header at inputStart ends inside the input: ten bytes,
  // then, as its flags say, the extra field (its length first), the name
  // and the comment (each ended by a 00h) and the header's check.
  bool HeaderInInput() const {
    const unsigned char* at = input.get() + inputStart;
    const std::size_t size = inputEnd - inputStart;
    if (size < 10) return false;
    const unsigned flags = at[3];
    std::size_t length = 10;
    if ((flags & 0x04) != 0) {
      if (size < length + 2) return false;
      length += 2 + (at[length] | (std::size_t{at[length + 1]} << 8));
    }
    for (unsigned text : {0x08u, 0x10u}) {
      if ((flags & text) == 0) continue;
      const void* end =
          length < size ? std::memchr(at + length, 0, size - length) : nullptr;
      if (end == nullptr) return false;
      length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) -
                                        at) +
               1;
    }
    if ((flags & 0x02) != 0) length += 2;
    return length <= size;
  }

  // Reads more of the file after the bytes not yet inflated, which move to
  // the front; at its end sets inputAtEnd.
  ErrorCode ReadInput() {
    const std::size_t kept = inputEnd - inputStart;
    std::memmove(input.get(), input.get() + inputStart, kept);
    inputStart = 0;
    inputEnd = kept;
    std::size_t count = 0;
    if (ErrorCode e =
            ReadHandle(handle, reinterpret_cast<char*>(input.get()) + kept,
                       inputSize - kept, count);
        e != ErrorCode::kNone) {
      return e;
    }
    inputEnd += count;
    if (count == 0) inputAtEnd = true;
    return ErrorCode::kNone;
  }

  // Between members: whether the bytes at inputStart begin a further one;
  // fewer than three bytes before the end begin none.
  ErrorCode FindNextMember(bool& found) {
    while (inputEnd - inputStart < kGzipMagic.size() && !inputAtEnd) {
      if (ErrorCode e = ReadInput(); e != ErrorCode::kNone) return e;
    }
    found = inputEnd - inputStart >= kGzipMagic.size() &&
            std::memcmp(input.get() + inputStart, kGzipMagic.data(),
                        kGzipMagic.size()) == 0;
    return ErrorCode::kNone;
  }

  // Fills `bytes` as a byte source's read does, up to a failure, which is
  // kept in `failure`; gives the bytes made.
  std::size_t Fill(char* bytes, std::size_t capacity) {
    std::size_t made = 0;
    while (made < capacity && !ended && failure == ErrorCode::kNone) {
      if (!inMember) {
        bool found = false;
        if (ErrorCode e = FindNextMember(found); e != ErrorCode::kNone) {
          failure = e;
          break;
        }
        if (!found) {
          ended = true;
          break;
        }
        if (ErrorCode e = BeginMember(); e != ErrorCode::kNone) {
          failure = e;
          break;
        }
        inMember = true;
      }
      // The file is read only when the inflater can make nothing more of
      // what it was given: a read that fails then loses none of its bytes.
      const std::size_t before = made;
      const std::size_t takenBefore = inputStart;
      switch (Inflate(bytes + made, capacity - made, made)) {
        case Inflated::kMemberEnd:
          inMember = false;
          continue;
        case Inflated::kDamaged:
          failure = ErrorCode::kDeviceIoError;
          continue;
        case Inflated::kNoMemory:
          failure = ErrorCode::kOutOfMemory;
          continue;
        case Inflated::kGoingOn:
          break;
      }
      if (made != before || inputStart != takenBefore) continue;
      // No progress: the inflater needs more of the file. With the whole
      // file read the member was cut short; with the input full, no member
      // needs that much at once.
      if (inputAtEnd || inputEnd - inputStart == inputSize) {
        failure = ErrorCode::kDeviceIoError;
      } else if (ErrorCode e = ReadInput(); e != ErrorCode::kNone) {
        failure = e;
      }
    }
    return made;
  }
};

void GzipSourceDelete::operator()(GzipSource* source) const { delete source; }

std::span<const Inflater> Inflaters() {
#if defined(TALMERO_HAVE_IGZIP)
  static constexpr Inflater kBuilt[] = {Inflater::kIgzip, Inflater::kZlib};
#else
  static constexpr Inflater kBuilt[] = {Inflater::kZlib};
#endif
  return kBuilt;
}

bool BeginsGzipMember(std::span<const char> bytes) {
  return bytes.size() >= kGzipMagic.size() &&
         std::memcmp(bytes.data(), kGzipMagic.data(), kGzipMagic.size()) == 0;
}

ErrorCode StartGzipSource(HostHandle handle, Inflater inflater,
                          std::size_t readSize, GzipSourcePointer& source) {
  GzipSourcePointer made(new (std::nothrow) GzipSource);
  if (!made) return ErrorCode::kOutOfMemory;
  // Room for a gzip member's magic at least.
  made->inputSize = std::clamp<std::size_t>(readSize, 8, kMaxInputSize);
  made->input.reset(new (std::nothrow) unsigned char[made->inputSize]);
  if (!made->input) return ErrorCode::kOutOfMemory;
  made->handle = handle;
  made->inflater = inflater;
  source = std::move(made);
  return ErrorCode::kNone;
}

ErrorCode ReadGzipSource(void* state, char* bytes, std::size_t capacity,
                         std::size_t& count) {
  GzipSource& source = *static_cast<GzipSource*>(state);
  if (source.failure != ErrorCode::kNone) return source.failure;
  // A failure after some bytes is raised by the next read.
  const std::size_t made = source.Fill(bytes, capacity);
  if (made == 0 && source.failure != ErrorCode::kNone) return source.failure;
  count = made;
  return ErrorCode::kNone;
}

}  // namespace talmero
