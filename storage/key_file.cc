// The key file: opening with its checks, searching, inserting and removing entries.
//
// Layout of the blocks: storage/key_node.h. The header lives in memory while the file is
// open; the root node and the node read last are always held, further nodes in the node
// cache (storage/key_cache.h). A change is worked out on private copies of the nodes it
// touches and then written, node by node and the header last, so that the held copies and
// the cache never differ from the file.
//
// Every node number taken from the file is checked against 1..node count, every entry count
// against the maximum, and every walk along a level is bounded, so a damaged file ends in
// FatalError 38 naming the key file instead of a crash or a hang.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/errors.h"
#include "storage/key_cache.h"
#include "storage/key_file.h"
#include "storage/key_file_index.h"
#include "storage/key_node.h"

namespace corvane::storage {
namespace {

using keynode::Block;
using keynode::Header;
using keynode::kCountAt;
using keynode::kNextAt;
using keynode::kParentAt;
using keynode::kPrevAt;

constexpr unsigned kMaxLevels = 64;  // far beyond any tree of 2^32 entries
// Leaf copies are held while the engine's memory budget has room (Io::take_cache); after
// CACHE also up to its share of the free memory, at most kMaxLeafCacheBytes, budget or not.
// Inner nodes are held without a budget: they are a small share of the tree (one node in
// about max entries).
constexpr size_t kMaxLeafCacheBytes = size_t(64) << 20;
constexpr size_t kMinCacheSlots = 64;
constexpr uint64_t kMinDescents = 64;  // before the leaf index is made (index_due)
constexpr uint32_t kLeafGroup = 256;   // nodes read at once when a leaf is not held (128 KB)
constexpr size_t kMaxInnerSlots = size_t(1) << 22;  // node numbers past this share slots
constexpr size_t kMaxEntry = keynode::kEntryNumber + kMaxKeyLength;

size_t ceil_pow2(size_t n) {
  size_t p = 1;
  while (p < n) p *= 2;
  return p;
}

class KeyFileImpl final : public KeyFile {
 public:
  KeyFileImpl(Io& io, std::string path, std::unique_ptr<platform::File> file, const KeyDecl& key,
              const Header& h)
      : io_(io), path_(std::move(path)), file_(std::move(file)), klen_(key.length),
        elen_(key.length + keynode::kEntryNumber), max_(keynode::max_entries(elen_)), view_{elen_},
        hdr_(h) {}
  ~KeyFileImpl() override { io_.give_back_cache(pooled_ + fixed_); }

  // Checks the header's shape and loads the root. Throws FatalError 38.
  void load_root() {
    if (hdr_.nodes == 0 || hdr_.root == 0 || hdr_.root > hdr_.nodes || hdr_.levels == 0 ||
        hdr_.levels > kMaxLevels || hdr_.last_leaf == 0 || hdr_.last_leaf > hdr_.nodes)
      damaged("header");
    // Nodes are only ever appended, so the file holds every node the header counts; a count
    // beyond the file would let a new node land far past its end.
    uint64_t size = io_.size(*file_, path_, err::kInvalidKeyFile);
    if ((uint64_t(hdr_.nodes) + 1) * kBlockSize > size) damaged("node count beyond the file");
    size_caches();
    read_block(hdr_.root, &root_);
  }

  bool first(KeyEntry* out) override {
    uint32_t n = hdr_.root;
    for (unsigned depth = 1; depth < hdr_.levels; ++depth) {
      const Block& b = fetch(n, true);
      if (view_.count(b.data()) == 0) damaged("empty inner node");
      n = view_.number(b.data(), 0);
    }
    const Block& b = fetch(n);
    if (view_.count(b.data()) == 0) {
      if (n == hdr_.root) return false;
      damaged("empty leaf");
    }
    return give(n, b, 0, out);
  }

  bool last(KeyEntry* out) override {
    const Block& b = fetch(hdr_.last_leaf);
    unsigned c = view_.count(b.data());
    if (c == 0) {
      if (hdr_.last_leaf == hdr_.root && hdr_.levels == 1) return false;
      damaged("empty last leaf");
    }
    return give(hdr_.last_leaf, b, c - 1, out);
  }

  bool seek_ge(std::string_view key, uint32_t recno, KeyEntry* out) override {
    // Paging sets the position on a row it has just read: that entry is the one given out
    // last, and it is its own answer.
    uint32_t leaf = 0;
    unsigned idx = 0;
    if (at_hint(key, recno, &leaf, &idx)) return give(leaf, fetch(leaf), idx, out);
    // A NEXT or PREVIOUS after SET asks again for the bound just sought: while the tree is
    // unchanged the answer is the one found then, and the descent from the root is saved.
    if (sought_.changes == changes_ && sought_.recno == recno && sought_.key == key) {
      if (!sought_.found) return false;
      return give(sought_.leaf, fetch(sought_.leaf), sought_.idx, out);
    }
    Pos p = locate(key, recno);
    sought_.key.assign(key);
    sought_.recno = recno;
    sought_.changes = changes_;
    sought_.found = p.idx != p.count;
    sought_.leaf = p.leaf;
    sought_.idx = p.idx;
    if (!sought_.found) return false;
    return give(p.leaf, *p.block, p.idx, out);
  }

  bool next_after(const KeyEntry& at, KeyEntry* out) override {
    uint32_t leaf = 0;
    unsigned idx = 0;
    if (!at_hint(at, &leaf, &idx)) {
      Pos p = locate(at.key, uint64_t(at.recno) + 1);
      if (p.idx == p.count) return false;
      return give(p.leaf, *p.block, p.idx, out);
    }
    const Block& b = fetch(leaf);
    if (idx + 1 < view_.count(b.data())) return give(leaf, b, idx + 1, out);
    uint32_t nx = get32(b.data() + kNextAt);
    if (nx == 0) return false;
    const Block& nb = fetch(nx);
    if (view_.count(nb.data()) == 0) damaged("empty leaf on the level");
    if (compare(view_.entry(nb.data(), 0), at.key, at.recno) <= 0) damaged("leaf order");
    return give(nx, nb, 0, out);
  }

  bool prev_before(const KeyEntry& at, KeyEntry* out) override {
    uint32_t leaf = 0;
    unsigned idx = 0;
    if (!at_hint(at, &leaf, &idx)) {
      Pos p = locate(at.key, at.recno);
      if (p.idx > 0) return give(p.leaf, *p.block, p.idx - 1, out);
      leaf = p.leaf;
      idx = 0;
    }
    const Block& b = fetch(leaf);
    if (idx > 0) return give(leaf, b, idx - 1, out);
    uint32_t pv = get32(b.data() + kPrevAt);
    if (pv == 0) return false;
    const Block& pb = fetch(pv);
    unsigned c = view_.count(pb.data());
    if (c == 0) damaged("empty leaf on the level");
    if (compare(view_.entry(pb.data(), c - 1), at.key, at.recno) >= 0) damaged("leaf order");
    return give(pv, pb, c - 1, out);
  }

  bool find_equal(std::string_view key, KeyEntry* out) override {
    Pos p = locate(key, 0);
    if (p.idx == p.count) return false;
    if (!same_key(view_.key(p.block->data(), p.idx), key)) return false;
    return give(p.leaf, *p.block, p.idx, out);
  }

  void insert(std::string_view key, uint32_t recno) override;
  void remove(std::string_view key, uint32_t recno) override;

  uint32_t entries() const override { return hdr_.entries; }
  uint32_t first_record() const override { return hdr_.first_rec; }
  uint32_t last_record() const override { return hdr_.last_rec; }

  void sync() override { io_.sync(*file_, path_); }

  void cache(double fraction) override {
    if (!(fraction > 0)) return;
    long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    double avail = (pages > 0 && page > 0) ? double(pages) * double(page) : 0;
    double want = std::min(double(kMaxLeafCacheBytes), std::min(fraction, 1.0) * avail);
    own_bytes_ = std::max(kLeafCacheFloor, size_t(want));
  }
  // Drops the leaf copies and gives their memory back to the budget.
  void free_cache() override {
    own_bytes_ = 0;
    const size_t capacity = cache_.capacity();
    cache_.resize(0);
    cache_.resize(capacity);
    io_.give_back_cache(pooled_);
    pooled_ = 0;
    charge_fixed();
  }
  size_t cache_bytes() const override {
    return cache_.bytes() + inner_cache_.bytes() + index_bytes();
  }
  LeafChoice leaf_choice(std::string_view key) override {
    if (key.size() != klen_) damaged("key length");
    LeafChoice c;
    if (index_.empty() && hdr_.levels > 1) make_index();
    if (!index_.empty()) c.index = index_.leaf_for(reinterpret_cast<const uint8_t*>(key.data()));
    c.descent = descend(key);
    return c;
  }

 private:
  // A position in a leaf: idx == count only when every entry is smaller (behind the end).
  struct Pos {
    uint32_t leaf;
    unsigned idx, count;
    const Block* block;  // the leaf, valid until the next fetch
  };

  // The last seek_ge and where it ended, good while `changes` equals changes_.
  struct Sought {
    std::string key;
    uint32_t recno = 0;
    uint64_t changes = UINT64_MAX;  // none yet
    bool found = false;
    uint32_t leaf = 0;
    unsigned idx = 0;
  };

  // One node copy taking part in a change.
  struct Work {
    uint32_t no = 0;
    bool dirty = false;
    Block b{};
  };

  // The caches follow the tree: the inner cache has a slot for every node number, so it
  // keeps every inner node it is given; the leaf cache as many as its budget allows.
  void size_caches() {
    const size_t cover =
        std::clamp(ceil_pow2(size_t(hdr_.nodes) + 1), kMinCacheSlots, kMaxInnerSlots);
    inner_cache_.grow(cover);
    cache_.grow(cover);
    charge_fixed();
  }
  // Counts the memory held whatever the budget (the inner nodes, both slot tables) against
  // the shared budget, so that the leaves make room for it.
  void charge_fixed() {
    const size_t fixed = cache_.bytes() - cache_.held() * KeyNodeCache::kBytesPerNode +
                         inner_cache_.bytes() + index_bytes();
    if (fixed > fixed_) io_.charge_cache(fixed - fixed_);
    else io_.give_back_cache(fixed_ - fixed);
    fixed_ = fixed;
  }

  // Keeps a copy of leaf n when its slot already holds a block or the memory for one is
  // found: first within CACHE's own share, then from the engine's budget.
  void keep_leaf(uint32_t n, const Block& b) {
    if (cache_.takes_block(n)) {
      const size_t own = cache_.held() * KeyNodeCache::kBytesPerNode - pooled_;
      if (own + KeyNodeCache::kBytesPerNode > own_bytes_) {
        if (!io_.take_cache(KeyNodeCache::kBytesPerNode)) return;
        pooled_ += KeyNodeCache::kBytesPerNode;
      }
    }
    cache_.put(n, b);
  }

  [[noreturn]] void damaged(const char* what) const {
    throw FatalError{err::kInvalidKeyFile, 0, path_, what};
  }

  // Compares an entry with (key, recno): <0, 0, >0. recno is wide so that "just after the
  // highest record number" can be asked for.
  int compare(const uint8_t* entry, std::string_view key, uint64_t recno) const {
    int c = std::memcmp(entry + keynode::kEntryNumber, key.data(), klen_);
    if (c != 0) return c;
    uint64_t r = get32(entry);
    return r < recno ? -1 : (r > recno ? 1 : 0);
  }
  bool same_key(const uint8_t* k, std::string_view key) const {
    return std::memcmp(k, key.data(), klen_) == 0;
  }

  bool give(uint32_t leaf, const Block& b, unsigned i, KeyEntry* out) {
    const uint8_t* e = view_.entry(b.data(), i);
    out->recno = get32(e);
    out->key.assign(reinterpret_cast<const char*>(e + keynode::kEntryNumber), klen_);
    hint_leaf_ = leaf;
    hint_idx_ = i;
    return true;
  }

  // True when the entry last given out is still `at` in its leaf: then its neighbours are
  // found without a search.
  bool at_hint(const KeyEntry& at, uint32_t* leaf, unsigned* idx) {
    return at_hint(at.key, at.recno, leaf, idx);
  }
  bool at_hint(std::string_view key, uint32_t recno, uint32_t* leaf, unsigned* idx) {
    if (hint_leaf_ == 0 || hint_leaf_ > hdr_.nodes || key.size() != klen_) return false;
    const Block& b = fetch(hint_leaf_);
    if (hint_idx_ >= view_.count(b.data())) return false;
    if (compare(view_.entry(b.data(), hint_idx_), key, recno) != 0) return false;
    *leaf = hint_leaf_;
    *idx = hint_idx_;
    return true;
  }

  // Reads node n from the file into *b, with the checks every node read gets.
  void read_block(uint32_t n, Block* b) {
    if (n == 0 || n > hdr_.nodes) damaged("node number out of range");
    size_t got = io_.read(*file_, path_, uint64_t(n) * kBlockSize, b->data(), kBlockSize,
                          err::kInvalidKeyFile);
    if (got != kBlockSize) damaged("short node");
    if (view_.count(b->data()) > max_) damaged("entry count");
  }

  // Asks for every cache line of a held node at once: the binary search that follows then
  // waits for memory about once instead of once per step, which is most of a lookup's
  // cost once the tree outgrows the processor's caches.
  static const Block& prefetched(const Block& b) {
    for (size_t at = 0; at < kBlockSize; at += 64) __builtin_prefetch(b.data() + at);
    return b;
  }

  // Node n, from the held copies, the caches or the file. Valid until the next fetch.
  // Inner nodes have a cache of their own, so that the leaves a search passes through do
  // not push out the few nodes every search needs.
  const Block& fetch(uint32_t n, bool inner = false) {
    if (n == hdr_.root && n != 0) return root_;
    if (n == last_no_ && n != 0) return last_;
    if (const Block* c = inner_cache_.find(n)) return prefetched(*c);
    if (const Block* c = cache_.find(n)) return prefetched(*c);
    if (!inner)
      if (const Block* c = read_leaf_group(n)) return *c;
    read_block(n, &last_);
    last_no_ = n;
    if (inner) {
      inner_cache_.put(n, last_);
      charge_fixed();
    } else {
      keep_leaf(n, last_);
    }
    return last_;
  }

  // Reads the group of kLeafGroup nodes that holds leaf n in one read and keeps a copy of
  // every node of it that is not held yet, when the memory for all of them is there: one
  // read instead of one for each leaf as searches come to them. A read that large is a
  // plain read (platform/read_map.h), which copies from the kernel's own view of the page
  // cache and so adds no address translations of the file's pages to this process's.
  // Returns the copy of n, or null (no room, a short read, or a node the plain read must
  // report as damaged) for the plain read to follow.
  const Block* read_leaf_group(uint32_t n) {
    if (n == 0 || n > hdr_.nodes) return nullptr;
    const size_t want = kLeafGroup * KeyNodeCache::kBytesPerNode;
    const size_t own = cache_.held() * KeyNodeCache::kBytesPerNode - pooled_;
    if (own + want > own_bytes_) {
      if (!io_.take_cache(want)) return nullptr;  // asked only to see that there is room
      io_.give_back_cache(want);
    }
    const uint32_t first = (n - 1) / kLeafGroup * kLeafGroup + 1;
    const uint32_t count = std::min<uint32_t>(kLeafGroup, hdr_.nodes - first + 1);
    group_.resize(size_t(count) * kBlockSize);
    const size_t got = io_.read(*file_, path_, uint64_t(first) * kBlockSize, group_.data(),
                                group_.size(), err::kInvalidKeyFile);
    if (got != group_.size()) return nullptr;
    Block b;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t m = first + i;
      if (m == hdr_.root || inner_cache_.find(m) || cache_.find(m)) continue;
      const uint8_t* src = group_.data() + size_t(i) * kBlockSize;
      if (view_.count(src) > max_) continue;
      std::memcpy(b.data(), src, kBlockSize);
      keep_leaf(m, b);
    }
    return cache_.find(n);
  }

  // The leaf position of the first entry >= (key, recno). Inner nodes are searched by key
  // value; the leaves by value and record number, going on to the next leaf while every
  // entry is smaller (long runs of equal values span leaves).
  Pos locate(std::string_view key, uint64_t recno) {
    if (key.size() != klen_) damaged("key length");
    uint32_t n = index_.empty() && !index_due() ? descend(key) : indexed_leaf(key);
    const Block* b = &fetch(n);
    for (uint32_t hops = 0;; ++hops) {
      unsigned c = view_.count(b->data());
      if (c == 0) {
        if (n == hdr_.root && hdr_.levels == 1) return {n, 0, 0, b};
        damaged("empty leaf");
      }
      unsigned i = lower_bound(b->data(), c, key, recno);
      uint32_t nx = get32(b->data() + kNextAt);
      if (i < c || nx == 0) {
        hint_leaf_ = n;
        hint_idx_ = i;
        return {n, i, c, b};
      }
      if (hops >= hdr_.nodes) damaged("cycle on a level");
      n = nx;
      b = &fetch(nx);
    }
  }

  // The leaf the descent from the root through the inner nodes ends in for key value.
  uint32_t descend(std::string_view key) {
    ++descents_;
    uint32_t n = hdr_.root;
    for (unsigned depth = 1; depth < hdr_.levels; ++depth) {
      const Block* b = &fetch(n, true);
      for (uint32_t hops = 0;; ++hops) {
        unsigned c = view_.count(b->data());
        if (c == 0) damaged("empty inner node");
        unsigned i = lower_bound_value(b->data(), c, key);
        if (i < c) {
          n = view_.number(b->data(), i);
          break;
        }
        uint32_t nx = get32(b->data() + kNextAt);
        if (nx == 0) {
          n = view_.number(b->data(), c - 1);
          break;
        }
        if (hops >= hdr_.nodes) damaged("cycle on a level");
        b = &fetch(nx, true);
      }
    }
    return n;
  }

  // ---- The leaf index (storage/key_file_index.h) ----
  // It is made once the tree has been searched, with no change in between, about as often
  // as it has inner nodes: making it reads each of them once, so searches pay for it in a
  // small share of their own cost.
  bool index_due() const {
    return hdr_.levels > 1 && index_refused_ != changes_ &&
           descents_ >= std::max<uint64_t>(kMinDescents, inner_cache_.held());
  }
  uint32_t indexed_leaf(std::string_view key) {
    if (index_.empty() && !make_index()) return descend(key);
    return index_.leaf_for(reinterpret_cast<const uint8_t*>(key.data()));
  }
  // Reads the inner levels from the root down and makes the index from the level above
  // the leaves, when the tree is shaped as the descent takes it to be: every inner node
  // holds entries, the separators of each level ascend from its first node to its last,
  // each inner node's last separator is the one its parent holds for it, and the last node
  // of every level has no next node (a search beyond every separator then ends in the last
  // leaf, as the descent's does). Then the first separator >= a key value, over the whole
  // level, names the leaf the descent ends in. A tree not so shaped, or one whose nodes
  // cannot be read, keeps the descent (which reports the damage when a search meets it).
  bool make_index() {
    descents_ = 0;
    index_refused_ = changes_;
    std::vector<uint32_t> level{hdr_.root}, below;
    std::vector<uint8_t> want, want_below;  // the separator each node's parent holds
    std::vector<uint8_t> keys;
    std::vector<uint32_t> leaves;
    std::vector<uint64_t> inner(size_t(hdr_.nodes) / 64 + 1, 0);
    size_t visited = 0;
    try {
      for (unsigned depth = 1; depth < hdr_.levels; ++depth) {
        const bool bottom = depth + 1 == hdr_.levels;
        std::vector<uint8_t>& seps = bottom ? keys : want_below;
        below.clear();
        want_below.clear();
        for (size_t j = 0; j < level.size(); ++j) {
          const uint32_t n = level[j];
          if (++visited > hdr_.nodes || n == 0 || n > hdr_.nodes) return false;
          if (inner[n / 64] & (uint64_t(1) << (n % 64))) return false;  // reached twice
          inner[n / 64] |= uint64_t(1) << (n % 64);
          const Block& b = fetch(n, true);
          const unsigned c = view_.count(b.data());
          if (c == 0) return false;
          if (j + 1 == level.size() && get32(b.data() + kNextAt) != 0) return false;
          if (depth > 1 &&
              std::memcmp(view_.key(b.data(), c - 1), want.data() + j * klen_, klen_) != 0)
            return false;
          for (unsigned i = 0; i < c; ++i) {
            const uint8_t* k = view_.key(b.data(), i);
            if (!seps.empty() && std::memcmp(seps.data() + seps.size() - klen_, k, klen_) > 0)
              return false;
            seps.insert(seps.end(), k, k + klen_);
            (bottom ? leaves : below).push_back(view_.number(b.data(), i));
          }
        }
        level.swap(below);
        want.swap(want_below);
      }
      if (leaves.empty()) return false;
      index_.assign(klen_, keys.data(), leaves.data(), leaves.size());
    } catch (const FatalError&) { return false; } catch (const std::bad_alloc&) {
      return false;
    }
    inner_nodes_ = std::move(inner);
    charge_fixed();
    return true;
  }
  // Before a change is written. Only searches with no change between them count towards
  // a new index: bulk changes then never make one. An index made before is dropped when the
  // change touches an inner node it was made from, or the root; changes to leaves alone
  // leave the descent's answers, and so the index, as they were.
  void note_change() {
    descents_ = 0;
    if (index_.empty()) return;
    bool inner = work_hdr_.root != hdr_.root || work_hdr_.levels != hdr_.levels;
    for (size_t i = 0; i < used_ && !inner; ++i) {
      const uint32_t n = work_[i]->no;
      inner = work_[i]->dirty && n / 64 < inner_nodes_.size() &&
              (inner_nodes_[n / 64] >> (n % 64) & 1) != 0;
    }
    if (!inner) return;
    index_.clear();
    inner_nodes_ = {};
    charge_fixed();
  }
  size_t index_bytes() const { return index_.bytes() + inner_nodes_.capacity() * sizeof(uint64_t); }

  unsigned lower_bound_value(const uint8_t* b, unsigned c, std::string_view key) const {
    unsigned lo = 0, hi = c;
    while (lo < hi) {
      unsigned mid = (lo + hi) / 2;
      if (std::memcmp(view_.key(b, mid), key.data(), klen_) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  unsigned lower_bound(const uint8_t* b, unsigned c, std::string_view key, uint64_t recno) const {
    unsigned lo = 0, hi = c;
    while (lo < hi) {
      unsigned mid = (lo + hi) / 2;
      if (compare(view_.entry(b, mid), key, recno) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // ---- Changes: node copies, written by commit() ----

  void begin() {
    used_ = 0;
    work_hdr_ = hdr_;
  }
  Work* find_work(uint32_t n) {
    for (size_t i = 0; i < used_; ++i)
      if (work_[i]->no == n) return work_[i].get();
    return nullptr;
  }
  Work* take(uint32_t n) {
    if (used_ == work_.size()) work_.push_back(std::make_unique<Work>());
    Work* w = work_[used_++].get();
    w->no = n;
    w->dirty = false;
    return w;
  }
  // The change's copy of node n for reading.
  Block& peek(uint32_t n) {
    if (Work* w = find_work(n)) return w->b;
    if (n == 0 || n > hdr_.nodes) damaged("node number out of range");
    const Block& src = fetch(n);
    Work* w = take(n);
    w->b = src;
    return w->b;
  }
  // The change's copy of node n for changing.
  Block& edit(uint32_t n) {
    Block& b = peek(n);
    find_work(n)->dirty = true;
    return b;
  }
  // A new node at the end of the file: all zeros.
  uint32_t alloc() {
    if (work_hdr_.nodes == UINT32_MAX) damaged("node count");
    uint32_t n = ++work_hdr_.nodes;
    Work* w = take(n);
    w->b.fill(0);
    w->dirty = true;
    return n;
  }

  // Writes the changed nodes, then the header. Nodes with consecutive numbers (a split's new
  // node beside the one made just before it, a new root beside a new leaf) go out in one
  // write; the bytes are the same, and no commit falls between them either way.
  void commit() {
    note_change();
    ++changes_;  // first, so that a write that fails part way leaves nothing remembered
    order_.clear();
    for (size_t i = 0; i < used_; ++i)
      if (work_[i]->dirty) order_.push_back(work_[i].get());
    std::sort(order_.begin(), order_.end(),
              [](const Work* a, const Work* b) { return a->no < b->no; });
    for (size_t i = 0; i < order_.size();) {
      size_t j = i + 1;
      while (j < order_.size() && order_[j]->no == order_[j - 1]->no + 1) ++j;
      const uint64_t at = uint64_t(order_[i]->no) * kBlockSize;
      if (j == i + 1) {
        io_.write(*file_, path_, at, order_[i]->b.data(), kBlockSize);
      } else {
        run_.resize((j - i) * kBlockSize);
        for (size_t k = i; k < j; ++k)
          std::memcpy(run_.data() + (k - i) * kBlockSize, order_[k]->b.data(), kBlockSize);
        io_.write(*file_, path_, at, run_.data(), run_.size());
      }
      i = j;
    }
    uint8_t h[kKeyHeaderUsed];
    work_hdr_.encode(h);
    io_.write(*file_, path_, 0, h, sizeof h);
    hdr_ = work_hdr_;
    for (size_t i = 0; i < used_; ++i) {
      Work& w = *work_[i];
      if (!w.dirty) continue;
      if (w.no == hdr_.root) root_ = w.b;
      if (w.no == last_no_) last_ = w.b;
      if (inner_cache_.find(w.no)) inner_cache_.update(w.no, w.b);
      else keep_leaf(w.no, w.b);
    }
    if (Work* r = find_work(hdr_.root)) root_ = r->b;
    used_ = 0;
    size_caches();
  }

  unsigned count(const Block& b) const { return b[kCountAt]; }
  void set_count(Block& b, unsigned c) { b[kCountAt] = uint8_t(c); }
  uint32_t link(const Block& b, size_t at) const { return get32(b.data() + at); }
  void set_link(Block& b, size_t at, uint32_t v) { put32(b.data() + at, v); }
  uint8_t* entry(Block& b, unsigned i) { return view_.entry(b.data(), i); }
  const uint8_t* entry(const Block& b, unsigned i) const { return view_.entry(b.data(), i); }

  // Opens a gap at i and puts e there. REQUIRES: count < max.
  void put_entry(Block& b, unsigned i, const uint8_t* e) {
    unsigned c = count(b);
    std::memmove(entry(b, i + 1), entry(b, i), (c - i) * elen_);
    std::memcpy(entry(b, i), e, elen_);
    set_count(b, c + 1);
  }
  // Takes entry i out; the freed place at the end is zeroed.
  void drop_entry(Block& b, unsigned i) {
    unsigned c = count(b);
    std::memmove(entry(b, i), entry(b, i + 1), (c - i - 1) * elen_);
    std::memset(entry(b, c - 1), 0, elen_);
    set_count(b, c - 1);
  }
  // The index of the entry for child in parent p.
  unsigned child_index(uint32_t p, uint32_t child) {
    const Block& pb = peek(p);
    for (unsigned i = 0; i < count(pb); ++i)
      if (view_.number(pb.data(), i) == child) return i;
    damaged("parent link");
  }
  void set_parent(uint32_t child, uint32_t parent) {
    if (link(peek(child), kParentAt) != parent) set_link(edit(child), kParentAt, parent);
  }

  // The ancestors' entries for node n take its new last key, upward while the entry is the
  // last of its node.
  void update_ancestor_keys(uint32_t n) {
    for (unsigned steps = 0; n != work_hdr_.root; ++steps) {
      if (steps > kMaxLevels) damaged("parent chain");
      const Block& b = peek(n);
      if (count(b) == 0) return;
      const uint8_t* last_key = entry(b, count(b) - 1) + keynode::kEntryNumber;
      uint32_t p = link(b, kParentAt);
      if (p == 0) damaged("parent link");
      unsigned i = child_index(p, n);
      uint8_t* k = entry(peek(p), i) + keynode::kEntryNumber;
      if (std::memcmp(k, last_key, klen_) == 0) return;
      std::memcpy(entry(edit(p), i) + keynode::kEntryNumber, last_key, klen_);
      if (i + 1 != count(peek(p))) return;
      n = p;
    }
  }

  // Makes a new root over the two nodes left and right; one level more.
  void new_root(uint32_t left, uint32_t right) {
    uint32_t r = alloc();
    uint8_t e[kMaxEntry];
    for (uint32_t child : {left, right}) {
      const Block& cb = peek(child);
      std::memcpy(e, entry(cb, count(cb) - 1), elen_);
      put32(e, child);
      Block& rb = edit(r);
      put_entry(rb, count(rb), e);
      set_parent(child, r);
    }
    work_hdr_.root = r;
    ++work_hdr_.levels;
  }

  void append_last(uint32_t node, const uint8_t* e, bool leaf, unsigned depth);
  void insert_at(uint32_t node, unsigned pos, const uint8_t* e, bool leaf, unsigned depth);
  void remove_at(uint32_t node, unsigned idx, unsigned depth);

  Io& io_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  size_t klen_, elen_;
  unsigned max_;
  keynode::NodeView view_;
  Header hdr_;
  Block root_{};
  Block last_{};
  uint32_t last_no_ = 0;
  size_t own_bytes_ = 0;  // leaf memory CACHE gives this file beyond the shared budget
  size_t pooled_ = 0;     // leaf memory taken from the shared budget (Io::take_cache)
  size_t fixed_ = 0;      // inner nodes and slot tables, counted against the shared budget
  KeyNodeCache cache_;    // leaves (and nodes written before they were read)
  KeyNodeCache inner_cache_;
  LeafIndex index_;
  std::vector<uint64_t> inner_nodes_;    // bit n: inner node n went into the index
  uint64_t descents_ = 0;                // descents since the last change or index made
  uint64_t index_refused_ = UINT64_MAX;  // changes_ when the tree was last found unfit
  uint32_t hint_leaf_ = 0;
  unsigned hint_idx_ = 0;
  uint64_t changes_ = 0;  // commits made: positions remembered from before are stale
  Sought sought_;
  Header work_hdr_;
  std::vector<std::unique_ptr<Work>> work_;
  size_t used_ = 0;
  std::vector<Work*> order_;    // commit(): the changed nodes by number
  std::vector<uint8_t> run_;    // commit(): consecutive nodes written at once
  std::vector<uint8_t> group_;  // read_leaf_group(): the nodes read at once
};

// Appends e behind the last entry of `node`, the last node of its level: into the node while
// it has room, else into a new node linked after it, whose parent gets an entry the same way.
void KeyFileImpl::append_last(uint32_t node, const uint8_t* e, bool leaf, unsigned depth) {
  if (depth == 0) damaged("levels");
  Block& b = edit(node);
  if (count(b) < max_) {
    put_entry(b, count(b), e);
    if (!leaf) set_parent(get32(e), node);
    update_ancestor_keys(node);
    return;
  }
  uint32_t nn = alloc();
  Block& nb = edit(nn);
  put_entry(nb, 0, e);
  set_link(nb, kPrevAt, node);
  set_link(edit(node), kNextAt, nn);
  if (!leaf) set_parent(get32(e), nn);
  if (leaf) work_hdr_.last_leaf = nn;
  if (node == work_hdr_.root) {
    new_root(node, nn);
    return;
  }
  uint32_t p = link(peek(node), kParentAt);
  if (p == 0) damaged("parent link");
  set_link(edit(nn), kParentAt, p);
  uint8_t up[kMaxEntry];
  std::memcpy(up, e, elen_);
  put32(up, nn);
  append_last(p, up, false, depth - 1);
}

// Puts e at position pos of `node` (not behind the end of the tree): into the node while it
// has room; a full node first hands its first entry (or e, when e belongs before it) to its
// previous node when that one has room; otherwise the node is split, a new node taking its
// first max/2 entries (a leaf) or its first entry (an inner node), linked before it.
void KeyFileImpl::insert_at(uint32_t node, unsigned pos, const uint8_t* e, bool leaf,
                            unsigned depth) {
  if (depth == 0) damaged("levels");
  unsigned c = count(peek(node));
  if (pos > c) damaged("position");
  if (c < max_) {
    put_entry(edit(node), pos, e);
    if (!leaf) set_parent(get32(e), node);
    if (pos == c) update_ancestor_keys(node);
    return;
  }
  uint32_t pv = link(peek(node), kPrevAt);
  if (pv != 0 && count(peek(pv)) < max_) {
    Block& pb = edit(pv);
    if (pos == 0) {
      put_entry(pb, count(pb), e);
      if (!leaf) set_parent(get32(e), pv);
    } else {
      Block& b = edit(node);
      put_entry(pb, count(pb), entry(b, 0));
      if (!leaf) set_parent(view_.number(pb.data(), count(pb) - 1), pv);
      drop_entry(b, 0);
      put_entry(b, pos - 1, e);
      if (!leaf) set_parent(get32(e), node);
      if (pos - 1 == count(b) - 1) update_ancestor_keys(node);
    }
    update_ancestor_keys(pv);
    return;
  }
  // Split.
  const unsigned moved = leaf ? max_ / 2 : 1;
  uint32_t nn = alloc();
  Block& nb = edit(nn);
  Block& b = edit(node);
  std::memcpy(entry(nb, 0), entry(b, 0), moved * elen_);
  set_count(nb, moved);
  for (unsigned i = 0; i < moved; ++i) drop_entry(b, 0);
  bool into_new = pos <= moved;
  if (into_new) put_entry(nb, pos, e);
  else put_entry(b, pos - moved, e);
  set_link(nb, kPrevAt, link(b, kPrevAt));
  set_link(nb, kNextAt, node);
  if (pv != 0) set_link(edit(pv), kNextAt, nn);
  set_link(edit(node), kPrevAt, nn);
  if (!leaf) {
    for (unsigned i = 0; i < count(peek(nn)); ++i) set_parent(view_.number(peek(nn).data(), i), nn);
    if (!into_new) set_parent(get32(e), node);
  }
  bool new_last_in_old = !into_new && pos - moved == count(peek(node)) - 1;
  if (node == work_hdr_.root) {
    new_root(nn, node);
    return;
  }
  uint32_t p = link(peek(node), kParentAt);
  if (p == 0) damaged("parent link");
  set_link(edit(nn), kParentAt, p);
  uint8_t up[kMaxEntry];
  const Block& nbv = peek(nn);
  std::memcpy(up, entry(nbv, count(nbv) - 1), elen_);
  put32(up, nn);
  insert_at(p, child_index(p, node), up, false, depth - 1);
  if (new_last_in_old) update_ancestor_keys(node);
}

void KeyFileImpl::insert(std::string_view key, uint32_t recno) {
  if (key.size() != klen_) damaged("key length");
  begin();
  Pos p = locate(key, recno);
  uint32_t first_leaf_prev = get32(p.block->data() + kPrevAt);
  uint8_t e[kMaxEntry];
  put32(e, recno);
  std::memcpy(e + keynode::kEntryNumber, key.data(), klen_);
  if (p.idx == p.count) {
    if (p.leaf != hdr_.last_leaf) damaged("last leaf");
    append_last(p.leaf, e, true, hdr_.levels);
    work_hdr_.last_rec = recno;
  } else {
    insert_at(p.leaf, p.idx, e, true, hdr_.levels);
  }
  if (p.idx == 0 && first_leaf_prev == 0) work_hdr_.first_rec = recno;
  ++work_hdr_.entries;
  commit();
}

// Takes entry idx out of `node`. A node left empty is unlinked, zeroed and taken out of its
// parent the same way; a root left with one entry gives way to its child.
void KeyFileImpl::remove_at(uint32_t node, unsigned idx, unsigned depth) {
  if (depth == 0) damaged("levels");
  Block& b = edit(node);
  unsigned c = count(b);
  if (idx >= c) damaged("position");
  drop_entry(b, idx);
  if (c - 1 == 0) {
    if (node == work_hdr_.root) return;  // the empty tree: an empty root leaf
    uint32_t pv = link(b, kPrevAt), nx = link(b, kNextAt), p = link(b, kParentAt);
    if (p == 0) damaged("parent link");
    if (pv != 0) set_link(edit(pv), kNextAt, nx);
    if (nx != 0) set_link(edit(nx), kPrevAt, pv);
    if (node == work_hdr_.last_leaf) work_hdr_.last_leaf = pv;
    edit(node).fill(0);
    remove_at(p, child_index(p, node), depth - 1);
    return;
  }
  if (idx == c - 1) update_ancestor_keys(node);
  if (node == work_hdr_.root) {
    for (unsigned steps = 0; work_hdr_.levels > 1 && count(peek(work_hdr_.root)) == 1; ++steps) {
      if (steps > kMaxLevels) damaged("levels");
      uint32_t old = work_hdr_.root;
      uint32_t child = view_.number(peek(old).data(), 0);
      if (child == 0 || child == old) damaged("root");
      edit(old).fill(0);
      Block& cb = edit(child);
      set_link(cb, kParentAt, 0);
      set_link(cb, kNextAt, 0);
      set_link(cb, kPrevAt, 0);
      work_hdr_.root = child;
      --work_hdr_.levels;
      if (work_hdr_.levels == 1) work_hdr_.last_leaf = child;
    }
  }
}

void KeyFileImpl::remove(std::string_view key, uint32_t recno) {
  if (key.size() != klen_) damaged("key length");
  begin();
  Pos p = locate(key, recno);
  if (p.idx == p.count || compare(view_.entry(p.block->data(), p.idx), key, recno) != 0)
    throw FatalError{err::kKeyFileMustBeRebuilt, 0, path_, "entry missing"};
  // The first (last) entry of the key order is the first (last) of the leaf without a
  // previous (next) neighbour; its successor (predecessor) takes its place in the header.
  bool is_first = p.idx == 0 && get32(p.block->data() + kPrevAt) == 0;
  bool is_last = p.idx + 1 == p.count && get32(p.block->data() + kNextAt) == 0;
  if (is_first || is_last) {
    KeyEntry at{std::string(key), recno}, other;
    if (is_first) work_hdr_.first_rec = next_after(at, &other) ? other.recno : 0;
    if (is_last) work_hdr_.last_rec = prev_before(at, &other) ? other.recno : 0;
    p = locate(key, recno);
  }
  remove_at(p.leaf, p.idx, hdr_.levels);
  --work_hdr_.entries;
  commit();
}

}  // namespace

namespace {
// Key values longer than a descriptor can state, or entries that do not fit a node.
void check_declaration(const KeyDecl& key, const std::string& path) {
  if (key.length == 0 || key.length > kMaxKeyLength)
    throw FatalError{err::kInvalidKeyDecl, 0, path, "key length"};
}
}  // namespace

int KeyFile::create(Io& io, const std::string& path, const KeyDecl& key,
                    std::unique_ptr<KeyFile>* out) {
  check_declaration(key, path);
  std::unique_ptr<platform::File> f;
  if (int e = io.fs().create(path, true, &f)) return dos_code(e);
  Header h = Header::empty(key);
  uint8_t bytes[2 * kBlockSize] = {};
  h.encode(bytes);
  io.write(*f, path, 0, bytes, sizeof bytes);
  auto kf = std::make_unique<KeyFileImpl>(io, path, std::move(f), key, h);
  kf->load_root();
  *out = std::move(kf);
  return 0;
}

int KeyFile::open(Io& io, const std::string& path, const KeyDecl& key, platform::Access access,
                  std::unique_ptr<KeyFile>* out) {
  check_declaration(key, path);
  std::unique_ptr<platform::File> f;
  if (int e = io.fs().open(path, access, true, &f))
    return e == ENOENT ? err::kKeyFileMustBeRebuilt : dos_code(e);
  uint8_t bytes[kKeyHeaderUsed];
  if (io.read(*f, path, 0, bytes, sizeof bytes, err::kInvalidKeyFile) != sizeof bytes)
    return err::kInvalidKeyFile;
  Header h = Header::decode(bytes);
  if (h.entry_len != key.length + keynode::kEntryNumber) return err::kFileMismatch;
  if ((h.flags & keyflag::kDeclared) != (key.flags & keyflag::kDeclared))
    throw FatalError{err::kInvalidKeyDecl, 0, path, "key flags"};
  auto kf = std::make_unique<KeyFileImpl>(io, path, std::move(f), key, h);
  kf->load_root();
  *out = std::move(kf);
  return 0;
}

}  // namespace corvane::storage
