// Integrity check of a key file's bytes; see storage/key_check.h.
#include "storage/key_check.h"

#include <cstring>

#include "storage/key_node.h"

namespace corvane::storage {
namespace {

// The limit applies to listed entries; problem() adds one closing line after them, so the list
// never exceeds 201.
constexpr size_t kMaxProblems = 200;  // a badly damaged file is summed up, not listed

// The high four bits pick the first digit and the low four the second, so 0x1F gives "1F".
std::string hex_byte(uint8_t b) {
  const char* d = "0123456789ABCDEF";
  return std::string{d[b >> 4], d[b & 15]};
}

// Compares a key file held in memory with its declaration and with itself. run() checks the header
// and returns early where later steps could not rely on it; walk() then descends from the root
// level by level, and run() finally looks at the nodes the walk did not reach. Findings go to
// out_.problems as text, and most do not stop the check.
class Checker {
 public:
  Checker(const std::vector<uint8_t>& f, const KeyDecl& key, KeyCheck* out,
          const EntryVisitor& visit)
      : f_(f), key_(key), out_(*out), visit_(visit), klen_(key.length), elen_(key.length + 4),
        max_(keynode::max_entries(elen_)) {}

  void run() {
    if (f_.size() < 2 * kBlockSize) return problem("file shorter than 1024 bytes");
    // Not fatal: the block count below rounds down, so a trailing partial block is left out of the
    // checks.
    if (f_.size() % kBlockSize)
      problem("file size " + std::to_string(f_.size()) + " is not a multiple of 512");
    const uint8_t* h = f_.data();
    root_ = get32(h + keynode::kRootAt);
    entries_ = get32(h + keynode::kEntriesAt);
    nodes_ = get32(h + keynode::kNodesAt);
    last_leaf_ = get32(h + keynode::kLastLeafAt);
    last_rec_ = get32(h + keynode::kLastRecAt);
    first_rec_ = get32(h + keynode::kFirstRecAt);
    levels_ = get16(h + keynode::kLevelsAt);
    if (get32(h + 24) != 0) problem("header offset 24 is not 0");
    if (h[keynode::kFlagsAt] != key_.flags)
      problem("header key flags " + hex_byte(h[keynode::kFlagsAt]));
    if (h[keynode::kMaxAt] != max_)
      problem("header maximum entries " + std::to_string(h[keynode::kMaxAt]));
    if (h[keynode::kComponentsAt] != key_.component_count) problem("header key components");
    // Stops here because every entry offset is computed from elen_; the flag, maximum and
    // component mismatches above do not affect those offsets.
    if (get16(h + keynode::kEntryLenAt) != elen_) return problem("header entry length");
    for (size_t i = kKeyHeaderUsed; i < kBlockSize; ++i)
      if (h[i]) {
        problem("header block not zero after byte 35");
        break;
      }
    const uint64_t blocks = f_.size() / kBlockSize;
    if (uint64_t(nodes_) + 1 != blocks)
      problem("node count " + std::to_string(nodes_) + " but the file holds " +
              std::to_string(blocks - 1) + " nodes");
    // Keeps node(n) inside the file for every n from 1 to nodes_. With 5 blocks (the header and
    // nodes 1 to 4), a count of 4 passes, 3 is reported above but still walked, and 5 stops the
    // check.
    if (nodes_ == 0 || nodes_ >= blocks) return problem("node count out of range");
    if (root_ == 0 || root_ > nodes_) return problem("root node out of range");
    if (levels_ == 0) return problem("levels 0");
    if (max_ == 0) return problem("entry length exceeds a node");
    // Indexed by node number, hence the extra element; index 0 is the header block and stays
    // unused.
    used_.assign(nodes_ + 1, 0);
    walk();
    // Nodes missed by the walk must be all zero. Children of a node whose entries were rejected
    // are missed too, so one damaged inner node can also bring reports for the nodes below it.
    for (uint32_t n = 1; n <= nodes_; ++n) {
      if (used_[n]) continue;
      const uint8_t* b = node(n);
      for (size_t i = 0; i < kBlockSize; ++i)
        if (b[i]) {
          problem("node " + std::to_string(n) + " is neither in the tree nor zeroed");
          break;
        }
    }
  }

 private:
  void problem(std::string s) {
    if (out_.problems.size() < kMaxProblems) out_.problems.push_back(std::move(s));
    else if (out_.problems.size() == kMaxProblems)
      out_.problems.push_back("more problems not listed");
  }
  const uint8_t* node(uint32_t n) const { return f_.data() + size_t(n) * kBlockSize; }
  std::string name(uint32_t n) const { return "node " + std::to_string(n); }

  // Checks one node's own bytes; false when its entries cannot be trusted.
  bool check_node(uint32_t n, uint32_t parent, bool is_root, bool leaf) {
    const uint8_t* b = node(n);
    unsigned c = b[keynode::kCountAt];
    if (get32(b + keynode::kParentAt) != parent)
      problem(name(n) + ": parent link " + std::to_string(get32(b + keynode::kParentAt)) +
              ", expected " + std::to_string(parent));
    if (c > max_) {
      problem(name(n) + ": entry count " + std::to_string(c) + " above the maximum");
      return false;
    }
    // An empty node is accepted only as the root of a one-level tree, which is how a key without
    // entries is stored.
    if (c == 0 && !(is_root && leaf)) problem(name(n) + ": empty node in the tree");
    for (size_t i = kNodeHeader + c * elen_; i < kBlockSize; ++i)
      if (b[i]) {
        problem(name(n) + ": bytes after the last entry are not zero");
        break;
      }
    return true;
  }

  // Goes breadth first. level, parents and parent_keys_ run in parallel: index i gives a node, the
  // node that pointed to it and the key stored there for it.
  void walk() {
    std::vector<uint32_t> level{root_}, parents{0};
    std::vector<uint8_t> prev_entry;  // previous leaf entry, for the order check
    for (unsigned depth = 1; depth <= levels_ && !level.empty(); ++depth) {
      // Nodes carry no leaf mark that is read here; the header's level count alone decides whether
      // an entry's number is a record or a child.
      const bool leaf = depth == levels_;
      std::vector<uint32_t> below, below_parents;
      std::vector<const uint8_t*> below_keys;  // the key the parent holds for each child
      for (size_t i = 0; i < level.size(); ++i) {
        uint32_t n = level[i];
        if (n == 0 || n > nodes_) {
          problem("node number " + std::to_string(n) + " out of range");
          continue;
        }
        // Marked before its contents are checked, so a node rejected by check_node still counts as
        // part of the tree in run()'s final pass.
        if (used_[n]++) {
          problem(name(n) + " is used twice");
          continue;
        }
        const uint8_t* b = node(n);
        if (!check_node(n, parents[i], depth == 1, leaf)) continue;
        // Neighbours come from the order of the parents' entries, not from the nodes' own links.
        // In a level 2, 3, 4, node 3 must link back to 2 and on to 4, and the outer ends must hold
        // 0.
        uint32_t want_prev = i > 0 ? level[i - 1] : 0,
                 want_next = i + 1 < level.size() ? level[i + 1] : 0;
        if (get32(b + keynode::kPrevAt) != want_prev)
          problem(name(n) + ": previous link " + std::to_string(get32(b + keynode::kPrevAt)) +
                  ", expected " + std::to_string(want_prev));
        if (get32(b + keynode::kNextAt) != want_next)
          problem(name(n) + ": next link " + std::to_string(get32(b + keynode::kNextAt)) +
                  ", expected " + std::to_string(want_next));
        unsigned c = b[keynode::kCountAt];
        // parent_keys_ is empty at the root, which has no parent entry to compare with.
        if (!parent_keys_.empty() && c > 0) {
          const uint8_t* want = parent_keys_[i];
          if (want && std::memcmp(want, b + kNodeHeader + (c - 1) * elen_ + 4, klen_) != 0)
            problem(name(n) + ": the parent's key differs from the node's last key");
        }
        for (unsigned j = 0; j < c; ++j) {
          const uint8_t* e = b + kNodeHeader + j * elen_;
          if (leaf) {
            // prev_entry is kept across leaves, so order is checked over leaf boundaries too.
            // Equal keys need rising record numbers: record 7 after record 5 is fine, 5 after 5 is
            // reported.
            if (!prev_entry.empty()) {
              int k = std::memcmp(prev_entry.data() + 4, e + 4, klen_);
              if (k > 0 || (k == 0 && get32(prev_entry.data()) >= get32(e)))
                problem(name(n) + ": entry " + std::to_string(j + 1) + " out of order");
            }
            prev_entry.assign(e, e + elen_);
            if (get32(e) == 0) problem(name(n) + ": record number 0");
            ++leaf_entries_;
            last_recno_ = get32(e);
            if (leaf_entries_ == 1) first_recno_ = last_recno_;
            std::string_view k(reinterpret_cast<const char*>(e + 4), klen_);
            // With a visitor the entries are handed over as they are met, even ones just reported,
            // and out_.entries stays empty. The key is a view into the file's bytes.
            if (visit_) visit_(k, get32(e));
            else out_.entries.push_back({std::string(k), get32(e)});
          } else {
            // Equal neighbours are allowed, as a run of duplicate keys can fill several leaves.
            if (j > 0 && std::memcmp(e - elen_ + 4, e + 4, klen_) > 0)
              problem(name(n) + ": inner keys out of order");
            below.push_back(get32(e));
            below_parents.push_back(n);
            below_keys.push_back(e + 4);
          }
        }
      }
      if (leaf) {
        if (!level.empty() && last_leaf_ != level.back())
          problem("header last leaf " + std::to_string(last_leaf_) + ", expected " +
                  std::to_string(level.back()));
        // Entries of skipped leaves were not counted, so a damaged leaf can cause a mismatch here
        // as well.
        if (entries_ != leaf_entries_)
          problem("header entries " + std::to_string(entries_) + " but the leaves hold " +
                  std::to_string(leaf_entries_));
        uint32_t first = leaf_entries_ ? first_recno_ : 0;
        uint32_t last = leaf_entries_ ? last_recno_ : 0;
        if (first_rec_ != first)
          problem("header first record " + std::to_string(first_rec_) + ", expected " +
                  std::to_string(first));
        if (last_rec_ != last)
          problem("header last record " + std::to_string(last_rec_) + ", expected " +
                  std::to_string(last));
        return;
      }
      // The three lists must move down together to keep their indexes matched.
      level.swap(below);
      parents.swap(below_parents);
      parent_keys_.swap(below_keys);
      if (level.empty())
        problem("the tree has fewer levels than the header's " + std::to_string(levels_));
    }
  }

  const std::vector<uint8_t>& f_;
  const KeyDecl& key_;
  KeyCheck& out_;
  const EntryVisitor& visit_;
  uint64_t leaf_entries_ = 0;
  uint32_t first_recno_ = 0, last_recno_ = 0;
  // Declared in this order because members are initialized in it: elen_ must be set before max_ is
  // computed from it.
  size_t klen_, elen_;
  unsigned max_;
  uint32_t root_ = 0, entries_ = 0, nodes_ = 0, last_leaf_ = 0, last_rec_ = 0, first_rec_ = 0;
  unsigned levels_ = 0;
  std::vector<uint8_t> used_;
  // Points into f_, so the file's bytes must stay in place during the walk.
  std::vector<const uint8_t*> parent_keys_;
};

}  // namespace

KeyCheck check_key_bytes(const std::vector<uint8_t>& file, const KeyDecl& key,
                         const EntryVisitor& visit) {
  KeyCheck out;
  Checker(file, key, &out, visit).run();
  return out;
}

}  // namespace corvane::storage
