// For tests: makes CreateTemporary give the named form of the temporary
// (".~lt" and 12 hexadecimal digits, held by a lock) even where the file
// system offers unnamed ones, so that the form every file system without
// O_TMPFILE gets is tested on any machine.
#pragma once

namespace heightconv::system {

void UseNamedTemporaries(bool named);

}  // namespace heightconv::system
