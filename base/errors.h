// base/ is the ground: the vocabulary every layer shares; it includes nothing else of the
// project.
//
// Error codes shared by the whole program, their texts, and the fatal-error exception.
//
// One 16-bit code is posted by every file operation (0 = success). Failures that are not
// posted travel as FatalError to the runtime, which shows the halt report and ends the
// program with exit status 255. Nothing below the runtime prints or exits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

namespace err {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kFileMismatch = 27;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kInvalidDataFile = 36;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kInvalidKeyDecl = 42;
inline constexpr int kInvalidFilename = 45;
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kInvalidRecordDecl = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kNoCreateAttribute = 54;
inline constexpr int kNoOpenScreen = 58;
inline constexpr int kInvalidMemoFile = 60;
inline constexpr int kSharingViolation = 64;
inline constexpr int kInvalidFileExtension = 66;
inline constexpr int kOpenedReadOnly = 67;
inline constexpr int kCriticalErrorAbort = 71;
inline constexpr int kRunTimeHalt = 72;
inline constexpr int kOwnText = 999;  // reserved for a text of the runtime's own
}  // namespace err

// The text ERROR() gives for a code: "" for 0, the table for 1-72, "UNKNOWN ERROR" otherwise
// (999 is the runtime's own and is not looked up here).
std::string_view error_text(int code);

// A fatal error: the program halts with a report and exit status 255.
struct FatalError {
  int code = 0;        // error code of the table
  int os_error = 0;    // errno of the failing system call, 0 when none applies
  std::string file;    // file concerned, empty when none
  std::string detail;  // optional extra words for the report
};

}  // namespace corvane
