// Whether a printer file is one of the program's own files.
//
// CORVANE_PRINTER may name any file. Printing appends to it, so a printer file that is a
// data, key or memo file of the folder, the log, the Find index or another file the program
// keeps there would put the listing into the records. Such a printer is refused.
#pragma once

#include <string>

namespace corvane {

// True when the name is one the program keeps for its own files in the data folder, in
// any letter case: CORVANE.* (log, Find index, help, audit and the rest), *.DAT, and the
// extensions of the key, memo and temporary files.
bool own_file_name(std::string name);

// True when writing printer_file (as the printer opens it, relative to the current
// folder) would write into one of the program's own files of the data folder `dir`: the
// path with every symbolic link followed (a last one that points at nothing yet too) names
// such a file there, or it is the same file as one of them under another name.
bool printer_file_is_own(const std::string& printer_file, const std::string& dir);

}  // namespace corvane
