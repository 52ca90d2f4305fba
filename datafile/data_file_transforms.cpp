// Extension points for files kept in another form on disk than in memory:
// the unscramble step after a whole-file read, the finishing step of an open
// and the encode step before the write-back. Plain files pass through unchanged.
#include "datafile/data_file.h"

void DataFile::UnscrambleStep() {}

bool DataFile::FinishTransforms() { return true; }

bool DataFile::EncodeStep(bool* imageWritten) {
    *imageWritten = false;
    return true;
}
