// A narrow name as POSIX takes it: the data file layer lets both '/' and '\'
// separate directories, and POSIX knows only '/'.
#pragma once

#include <climits>
#include <cstddef>

namespace platform {

class PosixName {
  public:
    explicit PosixName(const char* name);

    // False when the name does not fit a POSIX path; the call then fails
    // with ENAMETOOLONG in errno.
    bool Fits() const { return fits_; }
    const char* c_str() const { return buffer_; }

  private:
    // Copied into the object rather than the heap: the file calls must not
    // allocate, so that they behave alike when memory runs out.
    char buffer_[PATH_MAX];
    bool fits_ = false;
};

}  // namespace platform
