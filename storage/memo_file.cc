/*
 * Keeps notes of varying length in a file of fixed blocks: a block holds the number of the next
 * one and a piece of text, and a note is known by its first block. Writing cuts the text into
 * pieces, takes blocks from the free chain or the end of the file and links them; reading follows
 * the links, with blocks read ahead when notes are asked for in sequence. The methods share
 * free_head_ and size_, and a change to free_head_ has to reach the header too. Blocks count from
 * 1, since 0 ends a chain.
 */
#include "storage/memo_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/text.h"
#include "storage/data_file.h"

namespace corvane::storage {
namespace {

constexpr size_t kNextSize = kMemoNextSize;

bool contains(const std::vector<uint32_t>& v, uint32_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

namespace {

// Slicing by eight: kCrc16[0][v] is the CRC of the byte v alone, kCrc16[k][v] that of v
// followed by k zero bytes, so that eight bytes cost eight lookups combined at once instead
// of eight lookups one after another (every read of a record with a note takes its CRC).
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

// Row 0 shifts a byte through bit by bit, lowest bit first: 0x80 becomes 1 after seven shifts and
// 0xA001 after the eighth. Each further row pushes one more zero byte through the row before it.
constexpr Crc16Tables crc16_tables() {
  Crc16Tables t{};
  for (unsigned v = 0; v < 256; ++v) {
    uint16_t crc = uint16_t(v);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    t[0][v] = crc;
  }
  for (size_t k = 1; k < 8; ++k)
    for (unsigned v = 0; v < 256; ++v)
      t[k][v] = uint16_t((t[k - 1][v] >> 8) ^ t[0][t[k - 1][v] & 0xFF]);
  return t;
}
constexpr Crc16Tables kCrc16 = crc16_tables();

}  // namespace

uint16_t crc16_arc(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t crc = 0;
  for (; n >= 8; n -= 8, p += 8) {
    // The running CRC is two bytes wide, so it mixes into p[0] and p[1] only. p[0] has seven bytes
    // after it and so uses row 7, down to row 0 for p[7].
    crc = uint16_t(kCrc16[7][(crc ^ p[0]) & 0xFF] ^ kCrc16[6][((crc >> 8) ^ p[1]) & 0xFF] ^
                   kCrc16[5][p[2]] ^ kCrc16[4][p[3]] ^ kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^
                   kCrc16[1][p[6]] ^ kCrc16[0][p[7]]);
  }
  // Takes the up to seven bytes left over; 19 bytes are two rounds of eight and three steps here.
  // Empty input gives 0.
  for (; n > 0; --n, ++p) crc = uint16_t((crc >> 8) ^ kCrc16[0][(crc ^ *p) & 0xFF]);
  return crc;
}

// Writes the header alone; its zero bytes mean an empty free chain. It does not shorten a file
// that already has blocks.
void MemoFile::write_empty(Io& io, platform::File& f, const std::string& path) {
  uint8_t h[kMemoHeaderSize] = {};
  put16(h, kMemoSignature);
  io.write(f, path, 0, h, sizeof h);
}

// Takes over f even when it fails, and sets *out only on success. A file shorter than the header
// is refused like one with a wrong signature.
int MemoFile::open(Io& io, std::string path, std::unique_ptr<platform::File> f,
                   std::unique_ptr<MemoFile>* out) {
  uint8_t h[kMemoHeaderSize];
  if (io.read(*f, path, 0, h, sizeof h, err::kInvalidMemoFile) != sizeof h)
    return err::kInvalidMemoFile;
  if (get16(h) != kMemoSignature) return err::kInvalidMemoFile;
  uint64_t size = io.size(*f, path, err::kInvalidMemoFile);
  out->reset(new MemoFile(io, std::move(path), std::move(f), get32(h + kMemoFreeHeadAt), size));
  return 0;
}

// The pointer leads into run_ or one_ and holds only until the next call, so callers take text and
// link from it first. REQUIRES: k >= 1. Returns null when the block cannot be read whole.
const uint8_t* MemoFile::block_for_read(uint32_t k, bool first_of_note) {
  if (run_count_ != 0 && run_generation_ == io_.generation() && k >= run_first_ &&
      k - run_first_ < run_count_) {
    if (first_of_note) last_read_ = k;
    return run_.data() + size_t(k - run_first_) * kMemoBlockSize;
  }
  // The pass is told by the notes' first blocks: the blocks after them go upward whichever
  // way the pass goes.
  if (run_count_ != 0 && k >= run_first_ && k - run_first_ < run_count_) in_a_row_ = 0;  // stale
  // A miss on a note's first block drops the run. A miss on a later block keeps it and reads that
  // block alone, so one note that strays outside does not cost the pass its run.
  if (first_of_note) run_count_ = 0;
  const int step = first_of_note ? pass_step(last_read_, k, &in_a_row_, &downward_) : 0;
  if (first_of_note) last_read_ = k;
  const uint32_t blocks = block_count();
  if (step != 0 && k < blocks) {
    // Upward: k and the blocks after it; downward: the blocks before it too (a note's own
    // blocks follow its first, so a run ends a few blocks past k even then).
    const uint32_t most = kRunBytes / kMemoBlockSize;
    // With room for 64 blocks, a downward pass at k = 100 starts at 52, leaving 48 blocks before k
    // and 15 after it. At k = 10 the start is held to block 1.
    const uint32_t first = step > 0 ? k : k - std::min(k - 1, most * 3 / 4);
    const uint32_t count = std::min<uint32_t>(most, blocks - first + 1);
    run_.resize(size_t(count) * kMemoBlockSize);
    run_count_ = 0;
    const size_t got = io_.read(*file_, path_, block_offset(first), run_.data(), run_.size(),
                                err::kInvalidMemoFile);
    // Only whole blocks count. If a short read ends before k, the block is tried once more by
    // itself below.
    if (first + got / kMemoBlockSize > k) {
      run_first_ = first;
      run_count_ = uint32_t(got / kMemoBlockSize);
      run_generation_ = io_.generation();
      return run_.data() + size_t(k - first) * kMemoBlockSize;
    }
  }
  if (io_.read(*file_, path_, block_offset(k), one_, kMemoBlockSize, err::kInvalidMemoFile) !=
      kMemoBlockSize)
    return nullptr;
  return one_;
}

void MemoFile::read(uint32_t first, MemoBuffer& memo) { read_chain(first, memo, false); }
void MemoFile::read_lenient(uint32_t first, MemoBuffer& memo) { read_chain(first, memo, true); }

// The buffer's length, not the chain's, sets how much is read; what the chain does not fill stays
// spaces. On a bad block the lenient form keeps the text gathered so far, the other throws and
// leaves memo unset.
void MemoFile::read_chain(uint32_t first, MemoBuffer& memo, bool lenient) {
  std::string text(memo.length(), ' ');
  size_t filled = 0;
  uint32_t k = first;
  // Each block gives up to 252 characters; the loop ends when the buffer is full, so a
  // cyclic chain cannot hold it.
  while (k != 0 && filled < text.size()) {
    const uint8_t* block = k > block_count() ? nullptr : block_for_read(k, filled == 0);
    if (!block) {
      if (lenient) break;
      throw FatalError{err::kInvalidMemoFile, 0, path_, "memo block " + std::to_string(k)};
    }
    // For a buffer of 300 characters the first block gives 252 and the second 48.
    size_t n = std::min(kMemoBlockText, text.size() - filled);
    const uint8_t* t = block + kNextSize;
    size_t end = kMemoBlockText;
    while (end > 0 && t[end - 1] == 0) --end;  // zero bytes at the end read as spaces
    std::memcpy(&text[filled], t, std::min(n, end));
    filled += n;
    k = get32(block);
  }
  memo.set_text(text);
}

// Spaces at the end are not stored, so 600 letters give pieces of 252, 252 and 96, and a blank
// memo gives none. The pieces are views, so the memo must not change while they are in use.
std::vector<std::string_view> MemoFile::pieces(const MemoBuffer& memo) {
  const std::string_view t = trim_right(memo.text());
  std::vector<std::string_view> out;
  for (size_t i = 0; i < t.size(); i += kMemoBlockText) out.push_back(t.substr(i, kMemoBlockText));
  return out;
}

// With free chain 7, 3 and ten blocks in the file, a request for three gives 7, 3, 11. The blocks
// leave the chain here, before they hold any text, so the caller must write every one.
std::vector<uint32_t> MemoFile::allocate(size_t n) {
  std::vector<uint32_t> got;
  bool header_changed = false;
  while (got.size() < n && free_head_ != 0) {
    uint32_t k = free_head_;
    uint8_t next[kNextSize];
    // Looking in got stops a chain that loops back. The blocks cut off here stay unused until
    // reclaim() finds them.
    if (k > block_count() || contains(got, k) ||
        io_.read(*file_, path_, block_offset(k), next, kNextSize, err::kInvalidMemoFile) !=
            kNextSize) {
      free_head_ = 0;  // a damaged chain is abandoned rather than followed
      header_changed = true;
      break;
    }
    got.push_back(k);
    free_head_ = get32(next);
    header_changed = true;
  }
  std::vector<uint32_t> tail = append(n - got.size());
  got.insert(got.end(), tail.begin(), tail.end());
  if (header_changed) write_header();
  return got;
}

// Nothing is written: only size_ moves, so that block_count() gives the next number on the next
// turn. The caller must write each block returned.
std::vector<uint32_t> MemoFile::append(size_t n) {
  std::vector<uint32_t> got;
  while (got.size() < n) {
    uint32_t k = block_count() + 1;  // the file is padded to whole blocks by the write
    got.push_back(k);
    size_ = block_offset(k) + kMemoBlockSize;
  }
  return got;
}

// REQUIRES: text is no longer than kMemoBlockText, or the copy runs past the block. The zeros
// after a short text are read back as spaces.
void put_memo_block(uint8_t* block, uint32_t next, std::string_view text) {
  std::memset(block, 0, kMemoBlockSize);
  put32(block, next);
  std::memcpy(block + kMemoNextSize, text.data(), text.size());
}

void MemoFile::write_block(uint32_t k, uint32_t next, std::string_view text) {
  uint8_t block[kMemoBlockSize];
  put_memo_block(block, next, text);
  io_.write(*file_, path_, block_offset(k), block, kMemoBlockSize);
  size_ = std::max<uint64_t>(size_, block_offset(k) + kMemoBlockSize);
}

void MemoFile::write_header() {
  uint8_t h[kMemoHeaderSize] = {};
  put16(h, kMemoSignature);
  put32(h + kMemoFreeHeadAt, free_head_);
  io_.write(*file_, path_, 0, h, sizeof h);
}

// Returns 0 for a blank memo, which takes no block. With durable set, the blocks are synced before
// the caller learns the number to store.
uint32_t MemoFile::write_new(const MemoBuffer& memo, bool durable) {
  auto p = pieces(memo);
  if (p.empty()) return 0;
  auto blocks = allocate(p.size());
  for (size_t i = 0; i < p.size(); ++i)
    write_block(blocks[i], i + 1 < p.size() ? blocks[i + 1] : 0, p[i]);
  if (durable) sync();
  return blocks[0];
}

// Like write_new(), but it leaves the free chain and the header alone and never syncs.
uint32_t MemoFile::write_appended(const MemoBuffer& memo) {
  auto p = pieces(memo);
  if (p.empty()) return 0;
  auto blocks = append(p.size());
  for (size_t i = 0; i < p.size(); ++i)
    write_block(blocks[i], i + 1 < p.size() ? blocks[i + 1] : 0, p[i]);
  return blocks[0];
}

// Stops quietly at the most blocks the length can need (1000 characters: 4), at a number past the
// end or at a repeat, but throws if a link cannot be read.
std::vector<uint32_t> MemoFile::chain(uint32_t first, size_t memo_length) {
  size_t limit = (memo_length + kMemoBlockText - 1) / kMemoBlockText;
  std::vector<uint32_t> out;
  uint32_t k = first;
  while (k != 0 && out.size() < limit && k <= block_count() && !contains(out, k)) {
    out.push_back(k);
    uint8_t next[kNextSize];
    if (io_.read(*file_, path_, block_offset(k), next, kNextSize, err::kInvalidMemoFile) !=
        kNextSize)
      throw FatalError{err::kInvalidMemoFile, 0, path_, "memo block " + std::to_string(k)};
    k = get32(next);
  }
  return out;
}

// A chain that exists keeps its first block, so the number stored for the note stays good unless
// the memo is now blank. Blocks no longer needed are only listed in release, for the caller to
// free. When the memo grows or had no chain, release is not touched, so pass it in empty.
uint32_t MemoFile::rewrite(uint32_t first, const MemoBuffer& memo, bool durable,
                           std::vector<uint32_t>* release) {
  auto p = pieces(memo);
  auto old = chain(first, memo.length());
  if (p.empty()) {
    *release = old;
    return 0;
  }
  if (old.empty()) return write_new(memo, durable);
  std::vector<uint32_t> blocks(old.begin(), old.begin() + std::min(old.size(), p.size()));
  if (p.size() > old.size()) {
    // A memo that grows keeps its chain and takes its extra blocks at the end of the file
    // (the free chain serves new memos only). They go to disk first, so the old chain
    // never links to a missing block.
    auto extra = append(p.size() - old.size());
    // With old chain 5, 9 and three pieces in a file of 12 blocks, block 13 is written here; only
    // afterwards is 9 linked to it.
    for (size_t i = 0; i < extra.size(); ++i)
      write_block(extra[i], i + 1 < extra.size() ? extra[i + 1] : 0, p[old.size() + i]);
    if (durable) sync();
    blocks.insert(blocks.end(), extra.begin(), extra.end());
  } else {
    release->assign(old.begin() + p.size(), old.end());
  }
  // The last kept block gets link 0, which cuts off the released ones.
  for (size_t i = 0; i < old.size() && i < p.size(); ++i)
    write_block(blocks[i], i + 1 < blocks.size() ? blocks[i + 1] : 0, p[i]);
  if (durable) sync();
  return blocks[0];
}

// Each block is put before the current head, so the last one listed is taken first. Only the link
// is overwritten; the old text stays. REQUIRES: no block is in a memo or already free: listing the
// head again would link it to itself.
void MemoFile::free_blocks(const std::vector<uint32_t>& blocks) {
  if (blocks.empty()) return;
  for (uint32_t k : blocks) {
    uint8_t next[kNextSize];
    put32(next, free_head_);
    io_.write(*file_, path_, block_offset(k), next, kNextSize);
    free_head_ = k;
  }
  write_header();
}

// Clears the text of free blocks and keeps their links. The walk ends at a repeat, a number out of
// range or an unreadable link.
void MemoFile::blank_free_blocks() {
  const uint32_t blocks = block_count();
  std::vector<uint8_t> seen(size_t(blocks) + 1, 0);
  const uint8_t zeros[kMemoBlockText] = {};
  for (uint32_t k = free_head_; k != 0 && k <= blocks && !seen[k];) {
    seen[k] = 1;
    uint8_t next[kNextSize];
    if (io_.read(*file_, path_, block_offset(k), next, kNextSize, err::kInvalidMemoFile) !=
        kNextSize)
      break;
    const uint64_t at = block_offset(k) + kNextSize;
    // The last block may be cut short by the end of the file, so the clearing never makes the file
    // longer.
    const size_t n = at < size_ ? size_t(std::min<uint64_t>(sizeof zeros, size_ - at)) : 0;
    uint8_t text[kMemoBlockText];
    if (n > 0 && (io_.read(*file_, path_, at, text, n, err::kInvalidMemoFile) != n ||
                  std::memcmp(text, zeros, n) != 0))
      io_.write(*file_, path_, at, zeros, n);
    k = get32(next);
  }
}

// REQUIRES: firsts names every memo in use, since blocks of a memo left out would be freed. The
// count returned includes blocks put back from a broken free chain.
uint32_t MemoFile::reclaim(const std::vector<uint32_t>& firsts, size_t memo_length) {
  const uint32_t blocks = block_count();
  std::vector<uint8_t> used(size_t(blocks) + 1, 0);  // 1 in a memo, 2 on the free chain
  for (uint32_t first : firsts)
    for (uint32_t k : chain(first, memo_length)) used[k] = 1;
  bool chain_sound = true;
  for (uint32_t k = free_head_; k != 0;) {
    uint8_t next[kNextSize];
    // A block that is in a memo, or met twice, makes the whole free chain unsound; it is then
    // rebuilt from all blocks outside the memos.
    if (k > blocks || used[k] != 0 ||
        io_.read(*file_, path_, block_offset(k), next, kNextSize, err::kInvalidMemoFile) !=
            kNextSize) {
      chain_sound = false;
      break;
    }
    used[k] = 2;
    k = get32(next);
  }
  std::vector<uint32_t> loose;
  for (uint32_t k = 1; k <= blocks; ++k)
    if (used[k] == 0 || (!chain_sound && used[k] == 2)) loose.push_back(k);
  if (!chain_sound) {
    // Must come before free_blocks(), which links the first loose block to this head. The header
    // is written here as well because free_blocks() writes nothing for an empty list.
    free_head_ = 0;
    write_header();
  }
  // Highest first, so that the lowest block is taken first.
  std::reverse(loose.begin(), loose.end());
  free_blocks(loose);
  return uint32_t(loose.size());
}

// Pass the same used for all memos of a file: the marks stay between calls, so a block shared by
// two memos fails on the second. A first of 0 passes.
bool MemoFile::canonical(uint32_t first, size_t memo_length, std::vector<uint8_t>* used) {
  const size_t most = (memo_length + kMemoBlockText - 1) / kMemoBlockText;
  used->resize(size_t(block_count()) + 1, 0);
  size_t text = 0, count = 0;
  bool sound = true;
  uint8_t block[kMemoBlockSize];
  for (uint32_t k = first; k != 0;) {
    if (k > block_count() || (*used)[k] || ++count > most) return false;
    (*used)[k] = 1;
    if (io_.read(*file_, path_, block_offset(k), block, kMemoBlockSize, err::kInvalidMemoFile) !=
        kMemoBlockSize)
      return false;
    const uint32_t next = get32(block);
    const uint8_t* t = block + kNextSize;
    if (next != 0) {
      // A block with a successor counts as full whatever it holds. For length 500, a second block
      // with 249 characters makes 501 and fails.
      text += kMemoBlockText;
    } else {
      size_t end = kMemoBlockText;
      while (end > 0 && t[end - 1] == 0) --end;
      // The last block must end in a character that is neither space nor zero, with no zero before
      // it, as pieces() would leave it for plain text.
      if (end == 0 || t[end - 1] == ' ' || std::find(t, t + end, 0) != t + end) sound = false;
      text += end;
    }
    k = next;
  }
  return sound && text <= memo_length;
}

void MemoFile::sync() { io_.sync(*file_, path_); }

}  // namespace corvane::storage
