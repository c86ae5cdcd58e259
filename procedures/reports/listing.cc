#include "procedures/reports/listing.h"

#include <algorithm>

#include "base/text.h"
#include "procedures/procedures.h"
#include "procedures/review/window.h"
#include "runtime/runtime.h"

namespace corvane::reports {

namespace {}  // namespace

std::string name_value(std::string_view name) { return fit(name, kNameWidth); }

bool same_key_name(std::string_view a, std::string_view b) {
  const std::string x = name_value(a), y = name_value(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](char p, char q) { return ascii_upper(p) == ascii_upper(q); });
}

void start_at_name(Runtime& rt, storage::FieldId name_field, Selection& sel) {
  sel.name = rt.db.str(name_field);
  rt.db.record(name_field.file).clear(storage::kClearLowest);
  rt.db.set(name_field, sel.name);
}

bool read_next_of_name(Runtime& rt, storage::FieldId name_field, const Selection& sel) {
  if (rt.db.EOF_(name_field.file)) return false;
  rt.db.NEXT(name_field.file);
  if (rt.db.ERRORCODE() != 0) return false;
  if (rt.db.str(name_field) != sel.name) {
    rt.db.set(name_field, sel.name);
    return false;
  }
  return true;
}

void run_listing(Runtime& rt, const Listing& l) {
  const int32_t remembered = rt.db.POINTER(l.file);
  const uint64_t lost_before = rt.printer_lost();
  std::string release;  // who receives it and why, when releases are asked for
  if (!review::ask_release(rt, &release)) return;
  Selection sel;
  l.start(rt, sel);
  if (!reset_printer(rt)) {  // Fail at the reset: nothing is printed
    rt.db.GET(l.file, remembered);
    return;
  }
  if (l.from_key_value) {
    rt.db.SET(l.key, l.key);
  } else {
    rt.db.SET(l.key);
  }
  PrintJob job(rt, *l.layout);
  bool done = !l.read_next(rt, sel, job.slots());
  if (l.heading_data) l.heading_data(rt, job.slots());
  job.open();
  bool stopped = false;  // Ctrl-Esc: straight to the close
  while (!done && !job.failed()) {
    job.print(*l.detail);
    stopped = job.abort_check() || (l.after_detail && !l.after_detail(rt, job));
    if (stopped) break;
    done = !l.read_next(rt, sel, job.slots());
    if (l.heading_data) l.heading_data(rt, job.slots());
  }
  if (!stopped && !job.failed()) {
    job.print(*l.closing);
    job.abort_check_now();  // the close follows whatever it finds
  }
  const int closed = job.close();
  const bool failed = job.failed();  // the close writes the last page
  rt.db.GET(l.file, remembered);     // fails silently when there was no current record
  // Row 25 says where the print-out went, and what of it was lost, until the next key. After
  // a Fail the user knows: the page count goes and row 25 is as it was.
  const std::string where = rt.printer().where();
  const uint64_t lost = rt.printer_lost() - lost_before;
  review::log_print(rt, l.audit_name, sel.name, where,
                    job.stopped() || stopped ? "stopped"
                    : failed                 ? "failed"
                    : closed != 0            ? "close-failed"
                    : lost != 0              ? "bytes-lost-" + std::to_string(lost)
                                             : "done",
                    release);
  if (job.stopped()) {
    rt.show_note("Printing to " + where + " stopped");
  } else if (failed) {
    rt.take_note_off();
  } else if (closed != 0) {
    rt.show_note("Printing to " + where + " failed");
  } else if (lost != 0) {
    rt.show_note(std::to_string(lost) + (lost == 1 ? " byte" : " bytes") + " lost printing to " +
                 where);
  } else {
    rt.show_note("Printed to " + where);
  }
}

}  // namespace corvane::reports
