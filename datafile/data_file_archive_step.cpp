// The archive step of a read open: looks the name up in the mounted archives.
#include "datafile/data_file.h"

bool DataFile::FindInArchives(const char* /*name*/, bool /*mapped*/) { return false; }
