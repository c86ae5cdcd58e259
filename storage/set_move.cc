/*
 * Moves a finished set of files from a temporary folder into its destination so that an
 * interrupted move can be completed or undone later. move_set_into() first writes a marker naming
 * the temporary folder and the files, then renames the files one by one, and removes the marker
 * last. settle_set_move() reads a marker left behind, works out from where each file now lies how
 * far the move got, and finishes it or takes it back. A lock on the temporary folder tells a
 * running import from a dead one.
 */
#include "storage/set_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/text.h"

namespace corvane::storage {
namespace {

namespace fsys = std::filesystem;

constexpr std::string_view kMagic = "CORVANE SET MOVE 1";
constexpr std::string_view kEnd = "END";
// The marker as it is written, before it is renamed into place.
constexpr std::string_view kNewMarkerName = "CORVANE.MOV.new";
// read_marker() refuses anything longer than this.
constexpr size_t kMostMarkerBytes = 1 << 16;

// The folder as a message names it.
std::string named(const std::string& dir) { return dir == "." ? "the current folder" : dir; }

bool present(const std::string& path) {
  // lstat() does not follow links, so a dangling symbolic link still counts as present and its
  // name as occupied.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void sync_folder(const std::string& dir) {
  // Syncing a folder is what makes renames and removals in it last through a crash. A folder that
  // cannot be opened is passed over without an error.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {}
  ::close(fd);
}

// True when a running program holds the folder at path (its lock is taken).
bool held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock belongs to this separate open of the folder, so it also conflicts with one held
  // elsewhere in the same process. Only EWOULDBLOCK means held; other failures count as not held.
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the lock if it was taken here
  return taken;
}

int move_one(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being overwritten, with
  // no gap between the check and the rename.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
}

// Names from a marker are joined to folder paths, so one with a slash, or a dot name, could lead
// out of the folder.
bool plain_name(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

std::string write_marker(const std::string& dir, const std::string& tmp_name,
                         const std::vector<std::string>& names) {
  // One item to a line: the magic, the temporary folder, the file names in moving order, then the
  // end line that shows the text is whole.
  std::string text = std::string(kMagic) + "\n" + tmp_name + "\n";
  for (const std::string& n : names) text += n + "\n";
  text += std::string(kEnd) + "\n";
  const std::string path = join_path(dir, kNewMarkerName), marker = join_path(dir, kMoveMarkerName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return path + ": cannot be made (" + std::strerror(errno) + ")";
  size_t done = 0;
  int e = 0;
  while (done < text.size() && e == 0) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w > 0) done += size_t(w);
    else if (errno != EINTR) e = errno;
  }
  // The contents reach the disk before the rename, so the final marker name does not come to stand
  // for a half-written text.
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  ::close(fd);
  if (e == 0 && ::rename(path.c_str(), marker.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(path.c_str());
    return marker + ": cannot be written (" + std::strerror(e) + ")";
  }
  sync_folder(dir);
  return {};
}

// Reads a marker; false when it is not one this code wrote whole.
bool read_marker(const std::string& path, std::string* tmp_name, std::vector<std::string>* names) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte more than the limit, so that an oversized file shows itself by filling it.
  std::string text(kMostMarkerBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r > 0) got += size_t(r);
    else if (r == 0 || errno != EINTR) break;
  }
  ::close(fd);
  if (got > kMostMarkerBytes) return false;
  text.resize(got);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;  // a line cut short
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  // Four lines are the least possible: magic, folder, one file name and end.
  if (lines.size() < 4 || lines.front() != kMagic || lines.back() != kEnd) return false;
  *tmp_name = lines[1];
  // settle_set_move() deletes the folder named here with all it contains, so the name must carry
  // the import prefix.
  if (!plain_name(*tmp_name) || !tmp_name->starts_with(kImportFolderPrefix)) return false;
  names->assign(lines.begin() + 2, lines.end() - 1);
  for (const std::string& n : *names)
    if (!plain_name(n)) return false;
  return true;
}

// Removes the temporary folders of killed imports: in dir, and beside it those named after it.
void clear_leftovers(const std::string& dir) {
  std::error_code ec;
  auto sweep = [&](const fsys::path& folder, const std::string& prefix) {
    for (const auto& e : fsys::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with(prefix) || !e.is_directory(ec) || e.is_symlink(ec)) continue;
      if (!held(e.path().string())) fsys::remove_all(e.path(), ec);
    }
  };
  sweep(dir, std::string(kImportFolderPrefix));
  fsys::path abs = fsys::absolute(dir, ec).lexically_normal();
  // A path ending in a slash has an empty last part. For "." in /a/b the normal form is /a/b/,
  // which becomes /a/b, and the second sweep then looks in /a.
  if (abs.filename().empty()) abs = abs.parent_path();
  if (abs.has_parent_path() && !abs.filename().empty())
    sweep(abs.parent_path(), "." + abs.filename().string() + std::string(kImportBesideInfix));
}

}  // namespace

HeldFolder::~HeldFolder() {
  std::error_code ec;
  // Removal comes before the close, so the folder stays locked, and is seen as held, while it is
  // being emptied.
  if (!keep_ && !path_.empty()) fsys::remove_all(path_, ec);
  if (fd_ >= 0) ::close(fd_);
}

std::string HeldFolder::make(std::string path) {
  std::error_code ec;
  if (present(path)) {
    // A folder that exists but is not held was left by a run that has ended, and is cleared to
    // make room.
    if (held(path)) return path + ": in use by another import";
    fsys::remove_all(path, ec);
  }
  if (::mkdir(path.c_str(), 0777) != 0)
    return path + ": cannot be made: " + std::string(std::strerror(errno));
  // Set only once mkdir() has succeeded, so the destructor does not remove a folder this object
  // did not make.
  path_ = std::move(path);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock lasts as long as fd_ is open. The system drops it when the process ends, however it
  // ends, which is how held() recognises a killed import.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
    return path_ + ": cannot be held: " + std::string(std::strerror(errno));
  return {};
}

std::string move_set_into(const std::string& dir, const std::string& tmp_name,
                          const std::vector<std::string>& names, int stop_after) {
  const std::string tmp = join_path(dir, tmp_name);
  if (std::string e = write_marker(dir, tmp_name, names); !e.empty()) return e;
  for (size_t i = 0; i < names.size(); ++i) {
    // A stop_after of 0 or more ends the call early with the marker in place, as a cut-off run
    // would: 2 of 5 names leaves two files moved and three waiting. A negative value runs to the
    // end.
    if (stop_after >= 0 && i == size_t(stop_after)) return {};
    const std::string to = join_path(dir, names[i]);
    if (const int e = move_one(join_path(tmp, names[i]), to); e != 0) {
      // Something was put into the folder meanwhile: the files moved so far go back.
      for (size_t k = 0; k < i; ++k) move_one(join_path(dir, names[k]), join_path(tmp, names[k]));
      // As after a complete move, the folder is synced before the marker is removed, so the marker
      // outlasts the renames it describes.
      sync_folder(dir);
      ::unlink(join_path(dir, kMoveMarkerName).c_str());
      sync_folder(dir);
      return to + ": the new file cannot be moved there (" + std::strerror(e) + ")";
    }
  }
  sync_folder(dir);  // every file in place before the marker goes
  if (stop_after >= 0 && size_t(stop_after) >= names.size()) return {};
  ::unlink(join_path(dir, kMoveMarkerName).c_str());
  sync_folder(dir);
  std::error_code ec;
  fsys::remove_all(tmp, ec);
  return {};
}

Settled settle_set_move(const std::string& dir) {
  Settled s;
  const std::string marker = join_path(dir, kMoveMarkerName);
  std::string tmp_name;
  std::vector<std::string> names;
  const std::string new_marker = join_path(dir, kNewMarkerName);
  // Seeing this name with its temporary folder held means an import is about to start moving.
  // Otherwise the file is dropped, readable or not.
  if (present(new_marker)) {
    // Written but never put in place: no file had moved.
    if (read_marker(new_marker, &tmp_name, &names) && held(join_path(dir, tmp_name))) {
      s.what = Settled::Busy;
      s.message = named(dir) +
                  ": an import is moving its files into the folder; try again when it "
                  "has ended";
      return s;
    }
    ::unlink(new_marker.c_str());
  }
  if (present(marker)) {
    if (!read_marker(marker, &tmp_name, &names)) {
      s.what = Settled::Failed;
      s.message = marker +
                  ": not a whole record of a move of files into the folder; the files were "
                  "left alone: look at them, then remove it";
      return s;
    }
    const std::string tmp = join_path(dir, tmp_name);
    if (held(tmp)) {
      s.what = Settled::Busy;
      s.message = named(dir) +
                  ": an import is moving its files into the folder; try again when it "
                  "has ended";
      return s;
    }
    // Each file is in the folder (moved), in the temporary folder (not yet), or, when
    // something else touched them, in both or neither: then the move cannot be finished.
    std::string blocker;
    std::vector<bool> moved(names.size());
    size_t to_move = 0;
    // For three names with A only in the folder and B and C only in the temporary one, moved is
    // true for A and to_move is 2. Were C in neither, it would become the blocker and A would be
    // taken back.
    for (size_t i = 0; i < names.size(); ++i) {
      const bool here = present(join_path(dir, names[i])),
                 there = present(join_path(tmp, names[i]));
      moved[i] = here && !there;
      to_move += there && !here;
      if (here == there && blocker.empty())
        blocker = names[i] + (here ? ": in both folders" : ": in neither folder");
    }
    std::error_code ec;
    if (blocker.empty()) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (moved[i]) continue;
        if (const int e = move_one(join_path(tmp, names[i]), join_path(dir, names[i])); e != 0) {
          s.what = Settled::Failed;
          s.message = join_path(dir, names[i]) + ": an import's move into the folder cannot be " +
                      "finished (" + std::strerror(e) + ")";
          // Returning here leaves the marker, so a later call sorts the files afresh and carries
          // on from wherever they lie.
          return s;
        }
      }
      s.what = Settled::Finished;
      s.message = named(dir) +
                  ": the move of an import's files into the folder, cut off by the end " +
                  "of its run, was finished (" + std::to_string(to_move) + " of " +
                  std::to_string(names.size()) + " files moved now)";
    } else {
      // The temporary folder may be gone altogether; the files to be taken back need it as a
      // target.
      if (::mkdir(tmp.c_str(), 0777) != 0 && errno != EEXIST) {
        s.what = Settled::Failed;
        s.message = tmp + ": cannot be made (" + std::strerror(errno) + ")";
        return s;
      }
      size_t back = 0;
      for (size_t i = 0; i < names.size(); ++i) {
        // Only files found solely in the destination go back. One present in both places keeps its
        // copy in the destination.
        if (!moved[i]) continue;
        if (const int e = move_one(join_path(dir, names[i]), join_path(tmp, names[i])); e != 0) {
          s.what = Settled::Failed;
          s.message = join_path(dir, names[i]) + ": an import's move into the folder cannot be " +
                      "undone (" + std::strerror(e) + ")";
          return s;
        }
        ++back;
      }
      s.what = Settled::Undone;
      s.message =
          named(dir) + ": the move of an import's files into the folder, cut off by the end " +
          "of its run, cannot be finished (" + blocker + "); the " + std::to_string(back) +
          " files it had moved were taken out again: the " + "import added nothing, run it again";
    }
    sync_folder(dir);
    ::unlink(marker.c_str());
    sync_folder(dir);
    // After an undone move this also deletes the files just taken back.
    fsys::remove_all(tmp, ec);
  }
  // Reached only when no marker needs settling any more; the Busy and Failed returns above skip
  // the sweep.
  clear_leftovers(dir);
  return s;
}

}  // namespace corvane::storage
