// The print-out of CONT_LIST on its own, without asking for the subject.
#pragma once

namespace corvane {
class Runtime;
}

namespace corvane::reports {

// Prints the contacts of the name in CON:NAME under the heading of the subject of that name
// (a blank heading name when no subject has it).
void print_contacts(Runtime& rt);

}  // namespace corvane::reports
