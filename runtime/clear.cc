// CLEAR of program variables: blanks and zeros, or the lowest or highest values.
#include <limits>

#include "runtime/runtime.h"

namespace corvane {
namespace {

constexpr char kLowest = '\x00', kHighest = '\xFF';

template <typename T>
void clear_number(T& v, int direction) {
  v = direction == 0  ? T{0}
      : direction < 0 ? std::numeric_limits<T>::lowest()
                      : std::numeric_limits<T>::max();
}

}  // namespace

void Runtime::CLEAR(std::string& s, int direction) {
  s.assign(s.size(), direction == 0 ? ' ' : direction < 0 ? kLowest : kHighest);
}

void Runtime::CLEAR(int16_t& v, int direction) { clear_number(v, direction); }
void Runtime::CLEAR(int32_t& v, int direction) { clear_number(v, direction); }
void Runtime::CLEAR(double& v, int direction) { clear_number(v, direction); }

}  // namespace corvane
