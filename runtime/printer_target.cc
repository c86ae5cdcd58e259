#include "runtime/printer_target.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "storage/file_names.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Links followed before a path is taken as unresolvable (the open would give ELOOP).
constexpr int kMostLinks = 40;

// The path with every symbolic link along it followed, a last one that points at nothing
// yet included (the open would create what it points at). Empty when it cannot be told.
fs::path resolved(fs::path p) {
  std::error_code ec;
  for (int i = 0; i < kMostLinks; ++i) {
    const fs::path abs = fs::absolute(p, ec);
    if (ec) return {};
    const fs::path parent = fs::weakly_canonical(abs.parent_path(), ec);
    if (ec) return {};
    const fs::path full = parent / abs.filename();
    if (!fs::is_symlink(fs::symlink_status(full, ec))) return full;
    const fs::path target = fs::read_symlink(full, ec);
    if (ec) return full;
    p = target.is_absolute() ? target : parent / target;
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool own_file_name(std::string name) {
  name = ascii_upper(std::move(name));
  if (name.starts_with("CORVANE.")) return true;
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // Data files, and the new data, key and memo files a rebuild or an import writes.
  if (ext == "DAT" || ext == "T01" || ext == "T02") return true;
  return storage::reserved_extension(name);
}

bool printer_file_is_own(const std::string& printer_file, const std::string& dir) {
  if (printer_file.empty()) return false;
  const fs::path target = resolved(printer_file);
  if (target.empty()) return false;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) return false;
  if (own_file_name(target.filename().string()) &&
      fs::equivalent(target.parent_path(), folder, ec)) {
    return true;
  }
  // Another name for one of them: a hard link, or the folder reached another way.
  struct stat t {};
  if (::stat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode)) return false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!own_file_name(it->path().filename().string())) continue;
    struct stat f {};
    if (::stat(it->path().c_str(), &f) == 0 && same_file(t, f)) return true;
  }
  return false;
}

}  // namespace corvane
