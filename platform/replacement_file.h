// Replacing a file the user may have, touching only what this run made.
//
// A ReplacementFile writes new content for a target into a temporary of the
// run's own and puts it at the target's name in one step when it is complete.
// The old file stays byte for byte until then, and a run that fails, is
// interrupted or is killed leaves it as it was.
//
// Calling sequence and states:
//
//     ReplacementFile replacement;              // Idle
//     if (!replacement.Begin(target, policy))   // Idle -> Begun, or stays Idle
//         report(replacement.Error());          //   (nothing changed on disk)
//     write the content through replacement.File();
//     if (!replacement.Keep())                  // Begun -> Kept, or -> Discarded
//         report(replacement.Error());          //   (the old file as it was)
//     ...or replacement.Discard();              // Begun -> Discarded
//     // the destructor discards a replacement still Begun
//
//   Idle       nothing held, nothing made. Begin is the only call that acts.
//   Begun      the target is held (when it exists: an exclusive open of it,
//              kept in a scoped guard, which keeps every other opener out, a
//              second run on the same target included) and the temporary is
//              open, empty, for reading and writing at offset 0.
//   Kept       the complete temporary is at the target's name; the hold and
//              the temporary's handle are closed. Terminal.
//   Discarded  the temporary is gone, the hold closed, and the empty file
//              Begin created at the target's name (CreateAtBegin only) removed
//              right after, unless another opener got hold of it in between.
//              Terminal.
//   Begin on a Kept or Discarded object starts a new replacement; Begin on a
//   Begun one discards it first. Keep and Discard outside Begun do nothing;
//   Keep then fails with FileError::InvalidFile.
//
// The temporary, provably the run's own:
//   * Linux: an unnamed file (O_TMPFILE) in the target's directory. It has no
//     name until Keep links it into place, so no other program can open it,
//     and a run that dies before Keep leaves nothing of it. Keep of a missing
//     target links it at the target's name (linkat, which never replaces); of
//     an existing one, links it under a fresh name of the temporary form below
//     and renames that over the target, with SIGINT, SIGTERM and SIGHUP
//     blocked between the two, so only SIGKILL in that instant can leave it
//     (and the next replacement in that directory clears it, see below).
//   * POSIX without O_TMPFILE (some FUSE and network file systems): a fresh
//     name of the form ".~lt" followed by 12 hexadecimal digits, in the
//     target's directory, created exclusively (never an existing file) and
//     held by an exclusive lock for the run's life. Its length does not depend
//     on the target's, so every valid target name can be replaced.
//   * Windows: such a name, created exclusively and opened without sharing,
//     marked for deletion while the run lives (FileDispositionInfo), so that
//     a run that dies leaves nothing; Keep clears the mark and renames it over
//     the target through its own handle (FileRenameInfo).
//   Every temporary carries our mark (POSIX: the extended attribute
//   user.leveltools.temporary, taken off the file once it is in place) and
//   is locked while its run lives. Nothing is ever removed by its name's form
//   alone: CreateTemporary clears from the target's directory only what a
//   run killed outright left, a regular file with a name of the temporary
//   form that carries the mark and that no live run holds; a file system
//   without extended attributes keeps such leftovers for the user to remove.
//
// What the target is, and what Keep does to it:
//   * A regular file: replaced. The new file keeps the old one's owner and
//     group where the caller may set them (set-user-id and set-group-id bits
//     are dropped when it may not), its mode, its extended attributes and
//     with them its access control list. A file system that cannot take one
//     of these (no chmod on FAT through FUSE, no extended attributes) keeps
//     what it can; only content that cannot be written makes Keep fail. On
//     Windows it keeps the old file's attributes (hidden, system, archive)
//     and its access control list; its owner is the run's. A file with
//     several hard links: the name given is replaced, and the file's other
//     names keep the old content (an atomic replacement cannot change them
//     too), so nothing of it is lost.
//   * Missing: see the policy below.
//   * A symbolic link: see the policy below.
//   * A directory, a device, a FIFO, a read-only file (owner's write bit
//     clear), a file another opener holds: Begin fails and changes nothing.
//
// Durability: what a power cut or a system crash may take.
//   * Begin makes nothing durable. CreateAtBegin's empty file at a missing
//     name may or may not survive a cut, as it may survive a kill.
//   * Writes through File() are not durable by themselves; a cut before
//     Keep finds the old file (or no file, or CreateAtBegin's empty one).
//   * Keep flushes the temporary's content, size and the attributes copied
//     onto it (fsync; Windows: FlushFileBuffers) before it takes the name,
//     so whenever the new name survives a cut, the whole new content does.
//     Then it flushes the target's directory (FileServices::FlushEntry:
//     fsync of the directory; Windows: FlushFileBuffers of the folder where
//     the file system allows it), so that Keep's success means the new file
//     is on the disk. Between the rename and that flush a cut leaves the old
//     file or the new one, never a part and never nothing.
//   * With EntryFlush::Deferred Keep flushes the content but not the
//     directory: until the caller's own flush of the directory (FlushEntry,
//     or Flush of the directory's open handle) a cut may give the old file
//     back. The caller reports success only after that flush.
//   * Keep false in state Discarded: nothing changed, the old file stays.
//     Keep false in state Kept: the directory flush failed; the new file has
//     the name, but a cut may still give the old one back.
//   * The POSIX leftovers' mark is taken off after the rename; a cut may
//     leave it on the placed file, where it does nothing (a leftover also
//     needs the temporary name form).
//   * A move (FileServices::Move, the OLDCRAP restore) is durable once both
//     names' directories are flushed (FileServices::FlushEntry); a move to
//     another file system flushes the copy and its new name before it
//     removes the old name, so a cut leaves the file under one name at least.
//   The crash-state walks (testing/crash_states.h) check these rules for
//   every state a cut may leave, in the POSIX model written there.
//
// Signals (POSIX): a program that calls InstallReplacementSignalCleanup() at
// start ends on SIGINT, SIGTERM and SIGHUP by removing what its live
// replacements made (a named temporary; the target CreateAtBegin created,
// while the name still leads to it) and dying of the same signal, so its
// parent sees the usual status (128 + signal in a shell). SIGXFSZ is ignored,
// so that a write past the file size limit (ulimit -f) fails as a full disk
// does and the caller reports it. The handler is async-signal-safe: it reads
// a fixed table that Begin, Keep and Discard fill with signals blocked.
//
// The file services underneath (file_services.h), each failable by tests:
//   CreateTemporary(target, &temporary)  the temporary above, beside `target`
//   Replace(temporary, target, kind, hold)  Keep's one step; it consumes the
//       temporary (kept or discarded, its handle closed) and the hold
//       (closed whatever the outcome: after the new file is in place on
//       POSIX, just before the rename on Windows); the temporary is flushed
//       before it takes the name
//   FlushEntry(target)                   Keep's flush of the target's directory
//   DiscardTemporary(temporary)          closes it and removes its name, if any
//   Inspect(path, &kind)                 what a name is, links not followed
#pragma once

#include <string>

#include "platform/file_services.h"
#include "platform/scoped_handles.h"

namespace platform {

// What Begin and Keep do with a target that is missing or a symbolic link.
enum class TargetPolicy {
    // KESTRAM's output: a symbolic link at the name is deleted at Begin,
    // whatever it leads to (the file it led to stays), and a missing name is
    // created empty at Begin and held exclusively until Keep puts the new
    // content in its place; so a killed run may leave that empty file.
    CreateAtBegin,
    // put, pack: nothing appears at the name before Keep. A missing name gets
    // the complete file at Keep without replacing anything: a name created
    // meanwhile stays, and Keep fails with FileError::AlreadyExists. A
    // symbolic link at the name is replaced by the new file at Keep; the file
    // it led to stays as it was.
    CreateAtKeep,
};

// Whether Keep flushes the target's directory itself.
enum class EntryFlush {
    Now,       // Keep returns when the new name is on the disk
    Deferred,  // the caller flushes it (FileServices::FlushEntry or Flush of
               // the directory's handle) before it reports the success, once
               // for many files of one directory
};

class ReplacementFile {
  public:
    enum class State { Idle, Begun, Kept, Discarded };

    ReplacementFile() = default;
    ~ReplacementFile();  // Discard() when still Begun
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Holds `target` and creates the temporary. False, with nothing changed
    // on disk and the state Idle, when the target cannot be replaced or the
    // temporary cannot be made; Error() tells why.
    bool Begin(const char* target, TargetPolicy policy);

    // The temporary's handle, open for reading and writing; only while Begun.
    // The object owns it: write through it, never close it.
    Handle File() const { return temporary_.file; }

    // Puts the complete temporary at the target's name (see above) and, with
    // EntryFlush::Now, the name on the disk. False, with the temporary
    // discarded, the old file as it was and the state Discarded, when that
    // cannot be done; false in state Kept when the new file has the name but
    // the flush of its directory failed, so that a power cut may still give
    // the old file back.
    bool Keep(EntryFlush entryFlush = EntryFlush::Now);
    // Removes what the replacement made and ends the hold.
    void Discard();

    State GetState() const { return state_; }
    // Whether the target existed (as a file) when Begin held it.
    bool TargetExisted() const {
        return kind_ == ReplaceTarget::HeldFile || kind_ == ReplaceTarget::HeldFileAsNew;
    }
    // The reason of the last failure of Begin or Keep.
    FileError Error() const { return error_; }

  private:
    bool Fail(FileError error);
    // Takes what Begin did back when it cannot go on.
    void Undo();

    std::string target_;
    TemporaryFile temporary_;
    ScopedFile hold_;
    ReplaceTarget kind_ = ReplaceTarget::Missing;
    TargetPolicy policy_ = TargetPolicy::CreateAtKeep;
    bool createdTarget_ = false;  // CreateAtBegin made the name; hold_ holds it
    int temporarySlot_ = -1;      // entries in the signal cleanup table
    int targetSlot_ = -1;
    State state_ = State::Idle;
    FileError error_ = FileError::None;
};

// Installs the SIGINT, SIGTERM and SIGHUP cleanup and ignores SIGXFSZ (see
// above). Once per program, before its first replacement; does nothing on
// Windows, where a temporary of a run that dies is deleted by the system.
void InstallReplacementSignalCleanup();

}  // namespace platform

// Additions to file_services.h that the above relies on:
//
//   // A temporary of the run's own (replacement_file.h); `name` is empty
//   // for an unnamed one.
//   struct TemporaryFile { Handle file = 0; std::string name; };
//   // What Replace puts the temporary in place of.
//   enum class ReplaceTarget {
//       HeldFile,  // the regular file `hold` has open: replaced, its owner,
//                  // group, mode, extended attributes and ACL copied
//       Missing,   // nothing: placed without replacing (AlreadyExists if a
//                  // name appeared meanwhile)
//       Link,      // a symbolic link: replaced, the file it led to untouched
//   };
//   enum class PathKind { Missing, File, Link, Directory, Other };
//
//   class FileServices {
//       virtual bool CreateTemporary(const char* target, TemporaryFile* temporary) = 0;
//       virtual bool Replace(TemporaryFile* temporary, const char* target,
//                            ReplaceTarget kind, Handle hold) = 0;
//       virtual bool DiscardTemporary(TemporaryFile* temporary) = 0;
//       virtual bool Inspect(const char* path, PathKind* kind) = 0;
//   };
//   (the old Replace(from, to, hold) by names goes)
