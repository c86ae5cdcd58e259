// The pattern every print-out procedure follows, driven by its table row.
//
//   1. done := false
//   2. remember POINTER(file)
//   3. prepare the start of the key order              (row: start)
//   4. printer reset
//   5. SET(key), or SET(key, key) from the buffer's key value  (row: from_key_value)
//   6. read the first record to print                  (row: read_next)
//   7. heading data (row), open the print-out: page heading 1
//   8. while not done: detail band, abort check, (row: after_detail), read next, heading data
//   9. closing band, abort check, close, GET(file, remembered pointer), return
//
// The abort checks look at the keyboard once every few lines (PrintJob::abort_check). A
// Ctrl-Esc found by one closes the print-out at once (the page is padded and footed) and goes
// to the GET of step 9. A printer failure answered with Fail ends the print-out the same
// way, without the footing. After the print-out row 25 says where it went, until the next
// key ("Printed to PRN.TXT").
#pragma once

#include <string>
#include <string_view>

#include "procedures/reports/band.h"
#include "procedures/reports/print_job.h"
#include "storage/declarations.h"

namespace corvane {
class Runtime;
}

namespace corvane::reports {

// What step 3 remembers for the reads that follow (the selected subject's name).
struct Selection {
  std::string name;
};

struct Listing {
  storage::FileId file;
  storage::KeyId key;
  bool from_key_value;  // step 5: SET(key, key) rather than SET(key)
  const Layout* layout;
  const Band* detail;
  const Band* closing;
  void (*start)(Runtime&, Selection&);
  // Reads the next record to print into the buffer; false when there is none (done).
  bool (*read_next)(Runtime&, Selection&, SlotValues&);
  void (*heading_data)(Runtime&, SlotValues&);  // may be null
  // After the detail band and its abort check; false when the user asked to stop.
  bool (*after_detail)(Runtime&, PrintJob&);  // may be null
  std::string_view audit_name = {};           // the print-out's name in the audit trail
};

void run_listing(Runtime& rt, const Listing& listing);

// A name as stored in a 30-character name field (cut or blank padded).
std::string name_value(std::string_view name);
// Equal as key values: the letters a to z compare as A to Z.
bool same_key_name(std::string_view a, std::string_view b);

// Read next for the print-outs that stop at the first record of another name: if EOF, done;
// else NEXT, and when `name_field` differs from the remembered name (letter case counts),
// the remembered name goes back into the field and the list is done.
bool read_next_of_name(Runtime& rt, storage::FieldId name_field, const Selection& sel);

// Step 3 for those print-outs: remember the name field, clear the buffer to lowest values,
// put the name back (the key value of the subject's first record).
void start_at_name(Runtime& rt, storage::FieldId name_field, Selection& sel);

}  // namespace corvane::reports
