// The move of a complete set of files, built in a temporary folder inside a folder, into
// that folder one file at a time, and the settling of such a move that a killed run left
// half done (corvane-import builds its sets this way when the folder holds other files).
//
// The move is bracketed by a marker file, CORVANE.MOV, in the folder: it names the
// temporary folder and every file to move, and is written under another name, flushed and
// renamed into place before the first file moves; it is removed after the last. While the
// marker is there, the folder's files are a part of one set and a part of another, and
// nothing may open them. settle_set_move (run by the program's start-up and by the import
// before anything else) then finishes the move when every file is still in one of the two
// places, or else takes the files moved so far out again, so that the folder holds the
// whole new set or none of it.
//
// A temporary folder is held (an exclusive lock on it) by the run that made it for as long
// as it runs; one that nobody holds is the leftover of a killed run and is removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::storage {

inline constexpr std::string_view kMoveMarkerName = "CORVANE.MOV";
// The temporary folders an import makes: inside the target folder, and (to be renamed over
// a missing or empty target) beside it as ".NAME.import-PID".
inline constexpr std::string_view kImportFolderPrefix = ".corvane-import-";
inline constexpr std::string_view kImportBesideInfix = ".import-";

// Makes the folder path and takes its lock: held until release or destruction, which also
// removes the folder unless keep() was called.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  // Empty on success, else the reason. A folder left at path by a killed run is removed first.
  std::string make(std::string path);
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

// Moves the files `names` (in that order) from dir/tmp_name into dir, none replacing a file
// already there, bracketed by the marker; then removes the temporary folder. Empty on
// success; on a failed rename the files moved so far are taken out again and the reason is
// returned. stop_after >= 0 (tests) leaves off after that many renames, as a kill would.
std::string move_set_into(const std::string& dir, const std::string& tmp_name,
                          const std::vector<std::string>& names, int stop_after = -1);

struct Settled {
  enum What { Nothing, Finished, Undone, Busy, Failed } what = Nothing;
  std::string message;  // what was done or what stops the folder's use (empty for Nothing)
  bool usable() const { return what == Nothing || what == Finished || what == Undone; }
};

// Finishes or undoes a move a killed run left in dir, then removes the temporary folders of
// killed imports in and beside dir. Busy: a run is moving its files in now. Failed: the
// marker cannot be read or the files cannot be moved (the message says which).
Settled settle_set_move(const std::string& dir);

}  // namespace corvane::storage
